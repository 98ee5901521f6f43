#!/usr/bin/python3
"""Takes a mail apart with python's own parser, for the report tests.

Usage: read_mail.py MESSAGE_FILE OUT_FOLDER
Writes OUT_FOLDER/subject, and for every leaf part either
OUT_FOLDER/attachment-<file name> (the decoded bytes of a part with a file
name) or OUT_FOLDER/body-<subtype> (the decoded bytes of a part without).
Prints one line per part: its content type and file name.
"""
import email
import email.policy
import os
import sys

message = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
out = sys.argv[2]
with open(os.path.join(out, "subject"), "w", encoding="utf-8") as f:
    f.write(str(message["Subject"]))
for part in message.walk():
    if part.is_multipart():
        continue
    name = part.get_filename()
    data = part.get_payload(decode=True)
    target = "attachment-" + name if name else "body-" + part.get_content_subtype()
    with open(os.path.join(out, target), "wb") as f:
        f.write(data)
    print(part.get_content_type(), name or "")
