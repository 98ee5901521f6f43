-- Applications whose paths test the file-name part: an apostrophe, mixed
-- separators, a drive, and no folder at all.
INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC) VALUES (1, 'C:\Program Files/O''Reilly\it''s here.exe', 'Reader');
INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC) VALUES (2, '/usr/lib/firefox\bin/firefox-bin', 'Browser');
INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC) VALUES (3, 'D:tool.exe', 'Tool');
INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC) VALUES (4, 'plain', 'Plain');
INSERT INTO PROCESS_USAGE (ID, USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (1, 2, 1, 400, 40);
