#!/usr/bin/env python3
"""A small Bugzilla-like site: the page names, fields and markers the reporter drives (log in through
enter_bug.cgi, buglist.cgi, post_bug.cgi, attachment.cgi, show_bug.cgi, process_bug.cgi). Bugs live
in FOLDER/bugs.json; a bug with "closed": true offers "reopen".

  bugzilla_site.py FOLDER      prints "PORT <n>" and serves on 127.0.0.1
"""
import email, email.policy, os, urllib.parse
from http.server import ThreadingHTTPServer
from tracker_site import FOLDER, load, save, SiteBase


class Site(SiteBase):
    def fields(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length)
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/"):
            msg = email.message_from_bytes(b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body,
                                           policy=email.policy.compat32)
            out = {}
            for part in msg.walk():
                if not part.is_multipart():
                    out[part.get_param("name", header="content-disposition")] = part.get_payload(decode=True) or b""
            return out
        return {k: v[0] for k, v in urllib.parse.parse_qs(body.decode(), keep_blank_values=True).items()}

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        page = url.path.rsplit("/", 1)[-1]
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        if "session=1" not in self.headers.get("Cookie", ""):
            return self.page("log in first")
        if page == "buglist.cgi":
            rows = "".join('<a href="show_bug.cgi?id=%d">%d</a>' % (b["id"], b["id"]) for b in load()
                           if q.get("content") and b["summary"].endswith(q["content"]))
            return self.page('<a href="query.cgi?format=advanced">Edit search</a>' + rows)
        if page == "enter_bug.cgi":
            return self.page('<form action="post_bug.cgi"><input type="hidden" name="product" value="Balancos">'
                             '<select name="version"><option value="1.0" selected>1.0</option></select>'
                             '<select name="component"><option value="Core" selected>Core</option></select></form>')
        if page == "show_bug.cgi":
            bug = next(b for b in load() if str(b["id"]) == q.get("id"))
            reopen = '<input type="radio" name="knob" value="reopen">' if bug.get("closed") else ""
            return self.page('<form><input type="hidden" name="form_name" value="process_bug">'
                             '<input type="hidden" name="id" value="%d">'
                             '<input name="short_desc" value="%s">%s</form>' % (bug["id"], bug["summary"], reopen))
        self.page("unknown")

    def do_POST(self):
        page = urllib.parse.urlparse(self.path).path.rsplit("/", 1)[-1]
        f = self.fields()
        if page == "enter_bug.cgi":
            if f.get("Bugzilla_login") == "u" and f.get("Bugzilla_password") == "p":
                return self.page('<a href="relogin.cgi">Log out</a>', "session=1; Path=/")
            return self.page("Invalid username or password")
        if "session=1" not in self.headers.get("Cookie", ""):
            return self.page("log in first")
        bugs = load()
        if page == "post_bug.cgi":
            bug = {"id": 500 + len(bugs), "summary": f.get("short_desc", ""), "component": f.get("component", "")}
            bugs.append(bug)
            save(bugs)
            return self.page('Bug <a href="show_bug.cgi?id=%d">%d</a> has been added.'
                             '<input type="hidden" name="id" value="%d">' % (bug["id"], bug["id"], bug["id"]))
        if page == "attachment.cgi":
            for b in bugs:
                if str(b["id"]) == f.get("bugid", b"").decode():
                    b["attachment"] = f.get("data", b"").hex()
            save(bugs)
            return self.page('<a href="attachment.cgi?id=1">Attachment 1</a> added')
        if page == "process_bug.cgi":
            for b in bugs:
                if str(b["id"]) == f.get("id"):
                    b["summary"] = f.get("short_desc", b["summary"])
            save(bugs)
            return self.page('Changes submitted for <a href="show_bug.cgi?id=%s">bug</a>' % f.get("id"))
        self.page("unknown")


os.makedirs(FOLDER, exist_ok=True)
server = ThreadingHTTPServer(("127.0.0.1", 0), Site)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
