"""What the small tracker sites share: their bugs in FOLDER/bugs.json (FOLDER is the first argument)
and a handler that answers with a page and, when given, a session cookie."""
import json, os, sys
from http.server import BaseHTTPRequestHandler

FOLDER = sys.argv[1]
BUGS = os.path.join(FOLDER, "bugs.json")


def load():
    return json.load(open(BUGS)) if os.path.exists(BUGS) else []


def save(bugs):
    json.dump(bugs, open(BUGS + ".tmp", "w"))
    os.replace(BUGS + ".tmp", BUGS)


class SiteBase(BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def page(self, body, cookie=None):
        data = ("<html><body>" + body + "</body></html>").encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()
        self.wfile.write(data)
