#!/usr/bin/env python3
"""A small FogBugz-like site: everything is default.asp, told apart by its fields (pre=preLogon,
pre=preSearch, pg=pgEditBug with command=new or edit, pre=preSubmitBug). Bugs live in FOLDER/bugs.json;
a bug with "closed": true offers its release notes (the sign of a closed bug).

  fogbugz_site.py FOLDER      prints "PORT <n>" and serves on 127.0.0.1
"""
import email, email.policy, os, urllib.parse
from http.server import ThreadingHTTPServer
from tracker_site import FOLDER, load, save, SiteBase


class Site(SiteBase):
    def fields(self):
        url = urllib.parse.urlparse(self.path)
        out = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        length = int(self.headers.get("Content-Length", 0) or 0)
        body = self.rfile.read(length) if length else b""
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/"):
            msg = email.message_from_bytes(b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body,
                                           policy=email.policy.compat32)
            for part in msg.walk():
                if not part.is_multipart():
                    data = part.get_payload(decode=True) or b""
                    name = part.get_param("name", header="content-disposition")
                    out[name] = data.hex() if part.get_filename() else data.decode()
        elif body:
            out.update({k: v[0] for k, v in urllib.parse.parse_qs(body.decode(), keep_blank_values=True).items()})
        return out

    def edit_form(self, bug):
        notes = '<a href="default.asp?pg=pgEditReleaseNotes&ixBug=%d">notes</a>' % bug["id"] if bug.get("closed") else ""
        return self.page('<form><input type="hidden" name="command" value="edit">'
                         '<input type="hidden" name="ixBug" value="%d"><input name="sTitle" value="%s">'
                         '<select name="ixProject"><option value="2" selected>Balancos</option></select>'
                         '<input type="submit" name="OK" value="OK">%s</form>' % (bug["id"], bug["summary"], notes))

    def handle_any(self):
        f = self.fields()
        logged = "fb=1" in self.headers.get("Cookie", "")
        if f.get("pre") == "preLogon":
            if f.get("sPerson") == "u" and f.get("sPassword") == "p":
                return self.page('<a href="default.asp?pre=preLogOff">Log off</a>', "fb=1; Path=/")
            return self.page("Incorrect password")
        if not logged:
            return self.page("log on first")
        bugs = load()
        if f.get("pre") == "preSearch":
            rows = "".join('<a href="default.asp?pg=pgEditBug&command=edit&ixBug=%d">x</a>' % b["id"]
                           for b in bugs if f.get("searchFor") and b["summary"].endswith(f["searchFor"]))
            return self.page('<a href="default.asp?searchFor=%s">again</a>%s' % (urllib.parse.quote(f.get("searchFor", "")), rows))
        if f.get("pg") == "pgEditBug" and f.get("command") == "new":
            return self.page('<form><input type="hidden" name="command" value="new">'
                             '<select name="ixProject"><option value="1">Other</option><option value="2">Balancos</option></select>'
                             '<select name="ixArea"><option value="5">Balancos: Crashes</option></select>'
                             '<select name="ixPersonAssignedTo"><option value="9" selected>Nobody</option></select></form>')
        if f.get("pg") == "pgEditBug" and f.get("command") == "edit":
            return self.edit_form(next(b for b in bugs if str(b["id"]) == f.get("ixBug")))
        if f.get("pre") == "preSubmitBug":
            if f.get("command") == "new":
                bug = {"id": 900 + len(bugs), "summary": f.get("sTitle", ""), "project": f.get("ixProject", ""),
                       "area": f.get("ixArea", ""), "file": f.get("File1", "")}
                bugs.append(bug)
            else:
                bug = next(b for b in bugs if str(b["id"]) == f.get("ixBug"))
                bug["summary"] = f.get("sTitle", bug["summary"])
            save(bugs)
            return self.page('<a href="default.asp?command=resolve&ixBug=%d">Resolve</a>' % bug["id"])
        self.page("unknown")

    do_GET = handle_any
    do_POST = handle_any


os.makedirs(FOLDER, exist_ok=True)
server = ThreadingHTTPServer(("127.0.0.1", 0), Site)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
