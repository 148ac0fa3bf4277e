#!/usr/bin/python3
"""Sends one POST whose body goes out whole before the answer is read, as
Python's http.client does, and prints the status it gets, or the error that
cost it the answer. Usage: refused_upload.py HOST:PORT BODY_BYTES"""
import http.client
import sys

host, port = sys.argv[1].rsplit(":", 1)
body = b"x" * int(sys.argv[2])
conn = http.client.HTTPConnection(host, int(port), timeout=20)
try:
    conn.request("POST", "/upload", body=body)
    print(conn.getresponse().status)
except OSError as e:
    print(type(e).__name__)
