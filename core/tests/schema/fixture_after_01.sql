-- Rows the upgrade steps touch: an adapter that later gets the graph
-- columns, a second adapter whose usage must go with it, an automatic report
-- that later gets CONTENT.
INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE, LAST_SEEN) VALUES (1, 'eth0', 0, 'Wired', 1, '2024-03-05 07:08:09');
INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (2, 'APPLICATIONS', 3, 'Applications', 1);
INSERT INTO USER (ID, NAME) VALUES (1, 'alice');
INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, 1, '2024-03-05', 7, 1000, 200);
INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (2, 2, 1, '2024-03-05', 7, 500, 50);
INSERT INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT, TARGET, LAST_RUN) VALUES ('{6F1E2D3C-0000-4000-8000-000000000001}', 1, 0, 2, '/tmp/report.html', '2024-03-01');
