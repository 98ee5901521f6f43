#!/usr/bin/python3
"""The reference of bench_device_dialogs: Python's smtplib sends the test
message COUNT times to the same server the e-mail dialog's Test reaches
(STARTTLS with the server's own certificate trusted, AUTH), each on a new
connection as the dialog's Test does, and prints the median in seconds."""
import smtplib
import ssl
import statistics
import sys
import time
from email.message import EmailMessage

port, cafile, user, password, count = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
context = ssl.create_default_context(cafile=cafile)
times = []
for _ in range(count):
    message = EmailMessage()
    message["From"] = user
    message["To"] = "ann@example.org"
    message["Subject"] = "Test message from Meterix"
    message.set_content("Test message from Meterix")
    start = time.perf_counter()
    with smtplib.SMTP("localhost", int(port), timeout=10) as smtp:
        smtp.starttls(context=context)
        smtp.login(user, password)
        smtp.send_message(message)
    times.append(time.perf_counter() - start)
print("%.6f" % statistics.median(times))
