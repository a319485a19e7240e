#!/usr/bin/env python3
"""A small tracker site (redirects both as 302 answers and as refresh headers) with the page names, fields and markers the reporter drives: log in (a session
cookie), choose the project, search, report a bug with a file, update a bug. Its bugs live in
FOLDER/bugs.json (the test seeds and reads it; uploaded files go to FOLDER/files/).

  mantis_site.py FOLDER [--login-changed]      prints "PORT <n>" and serves on 127.0.0.1
"""
import email, email.policy, json, os, sys, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
LOGIN_CHANGED = "--login-changed" in sys.argv
BUGS = os.path.join(FOLDER, "bugs.json")


def load():
    if not os.path.exists(BUGS):
        return []
    with open(BUGS) as f:
        return json.load(f)


def save(bugs):
    with open(BUGS + ".tmp", "w") as f:
        json.dump(bugs, f)
    os.replace(BUGS + ".tmp", BUGS)


def esc(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")


class Site(BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def page(self, body, cookie=None):
        data = ("<html><body>" + body + "</body></html>").encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, where, cookie=None):
        self.send_response(302)
        self.send_header("Location", where)
        self.send_header("Content-Length", "0")
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()

    def logged_in(self):
        return "sid=s3cr3t" in self.headers.get("Cookie", "")

    def form(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length)
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/"):
            msg = email.message_from_bytes(b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body,
                                           policy=email.policy.compat32)
            fields, files = {}, {}
            for part in msg.walk():
                if part.is_multipart():
                    continue
                name = part.get_param("name", header="content-disposition")
                if part.get_filename():
                    files[name] = (part.get_filename(), part.get_payload(decode=True))
                else:
                    fields[name] = (part.get_payload(decode=True) or b"").decode("utf-8")
            return fields, files
        return {k: v[0] for k, v in urllib.parse.parse_qs(body.decode(), keep_blank_values=True).items()}, {}

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        page = url.path.rsplit("/", 1)[-1]
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        if not self.logged_in():
            return self.redirect("login_page.php")
        if page == "login_select_proj_page.php":
            return self.page('<form action="set_project.php"><select name="project_id">'
                             '<option value="1">Other</option><option value="7">Balancos</option></select></form>')
        if page == "my_view_page.php":
            return self.page('<select name="project_id"><option value="7" selected="selected">Balancos</option></select>')
        if page == "view_all_set.php":
            return self.redirect("view_all_bug_page.php?search=" + urllib.parse.quote(query.get("search", "")))
        if page == "view_all_bug_page.php":
            search = query.get("search", "")
            rows = "".join('<a href="bug_update_page.php?bug_id=%d">edit</a> %s<br>' % (b["id"], esc(b["summary"]))
                           for b in load() if search and b["summary"].endswith(search))
            return self.page('<input type="submit" name="reset_query_button" value="Reset">' + rows)
        if page == "bug_report_advanced_page.php":
            return self.page(
                '<form><input type="hidden" name="m_id" value="0"><input type="hidden" name="project_id" value="7">'
                '<select name="handler_id"><option value="0"></option><option value="3">suporte</option></select>'
                '<select name="category"><option value="1">General</option><option value="2">Crashes</option></select>'
                '<select name="severity"><option value="10">feature</option><option value="70" selected>crash</option></select>'
                '<select name="priority"><option value="30" selected>normal</option></select>'
                '<input name="platform" value="Linux"><input name="os" value="Debian"><input name="os_build" value="12">'
                '<input type="hidden" name="report_stay" value="">'
                '<input name="file" type="file" size="40"></form>')
        if page == "bug_update_page.php":
            bug = next((b for b in load() if str(b["id"]) == query.get("bug_id")), None)
            if not bug:
                return self.page("no such bug")
            return self.page(
                '<form><input type="hidden" name="update_mode" value="1">'
                '<input type="text" name="summary" size="105" value="%s">'
                '<select name="status"><option value="10">new</option><option value="%d" selected>current</option></select>'
                '<select name="severity"><option value="70" selected>crash</option></select>'
                '<textarea name="description" cols="80">%s</textarea></form>'
                % (esc(bug["summary"]), bug["status"], esc(bug.get("description", ""))))
        self.page("unknown page")

    def do_POST(self):
        url = urllib.parse.urlparse(self.path)
        page = url.path.rsplit("/", 1)[-1]
        fields, files = self.form()
        if page == "login.php":
            if LOGIN_CHANGED:
                return self.page('<form action="signin.php"><input name="user_name"></form>')
            if fields.get("username") == "u" and fields.get("password") == "p":
                return self.redirect(fields.get("return", "my_view_page.php"), "sid=s3cr3t; Path=/")
            return self.redirect("login_page.php?error=1")
        if not self.logged_in():
            return self.redirect("login_page.php")
        if page == "set_project.php":
            # As the tracker does it: a page that refreshes itself to the next one.
            data = b"<html>Operation successful.</html>"
            self.send_response(200)
            self.send_header("Refresh", "0;url=" + ("my_view_page.php" if fields.get("project_id") == "7"
                                                    else "login_select_proj_page.php"))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            return self.wfile.write(data)
        if page == "bug_report.php":
            bugs = load()
            bug = {"id": 100 + len(bugs), "summary": fields.get("summary", ""), "status": 10,
                   "description": fields.get("description", ""), "category": fields.get("category", ""),
                   "handler": fields.get("handler_id", ""), "severity": fields.get("severity", "")}
            if "file" in files:
                os.makedirs(os.path.join(FOLDER, "files"), exist_ok=True)
                with open(os.path.join(FOLDER, "files", files["file"][0]), "wb") as f:
                    f.write(files["file"][1])
                bug["file"] = files["file"][0]
            bugs.append(bug)
            save(bugs)
            return self.page('Operation successful. <a href="view.php?id=%d">View</a>' % bug["id"])
        if page == "bug_update.php":
            bugs = load()
            for b in bugs:
                if str(b["id"]) == fields.get("bug_id"):
                    b["summary"] = fields.get("summary", b["summary"])
                    b["updates"] = b.get("updates", 0) + 1
            save(bugs)
            return self.page('Operation successful. <a href="view.php?id=%s">View</a>' % fields.get("bug_id"))
        self.page("unknown page")


os.makedirs(FOLDER, exist_ok=True)
server = ThreadingHTTPServer(("127.0.0.1", 0), Site)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
