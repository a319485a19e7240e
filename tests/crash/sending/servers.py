#!/usr/bin/env python3
"""Loopback servers for the sending tests. Each binds 127.0.0.1 on a free port, prints "PORT <n>" and
serves until it is killed.

  servers.py smtp FOLDER [--refuse-auth]      SMTP with AUTH LOGIN (user "u", password "p"); each mail
                                              is stored as FOLDER/<n>.eml, its parts decoded beside it
  servers.py smtp-script FOLDER MODE          a scripted SMTP peer: MODE close-in-data | reject-rcpt |
                                              rcpt-251 | no-greeting
  servers.py http FOLDER MODE [CERT KEY]      HTTP(S); MODE ok | fail500 | redirect; uploads stored in
                                              FOLDER, the request's headers in FOLDER/headers.txt
  servers.py ftp FOLDER                       FTP, user "u" password "p"; FOLDER/incoming is writable,
                                              FOLDER/ro is not
"""
import asyncio, email, email.header, email.policy, os, socket, ssl, sys, threading


def announce(port):
    print("PORT %d" % port, flush=True)


def store_mail(folder, envelope_from, rcpts, data):
    n = len([f for f in os.listdir(folder) if f.endswith(".eml")])
    base = os.path.join(folder, "%d" % n)
    os.makedirs(base + ".parts", exist_ok=True)
    with open(base + ".envelope", "w") as f:
        f.write(envelope_from + "\n" + "\n".join(rcpts) + "\n")
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    with open(base + ".headers", "w", encoding="utf-8", errors="surrogateescape") as f:
        # As written, only RFC 2047 words decoded.
        for k, v in msg.items():
            f.write("%s: %s\n" % (k, email.header.make_header(email.header.decode_header(str(v)))))
    for i, part in enumerate(msg.walk()):
        if part.is_multipart():
            continue
        name = part.get_filename() or ("body%d.txt" % i)
        if name.startswith("body"):
            with open(os.path.join(base + ".parts", name + ".type"), "w") as f:
                f.write(part.get("Content-Type", "") + "\n" + part.get("Content-Transfer-Encoding", "") + "\n")
        with open(os.path.join(base + ".parts", name), "wb") as f:
            f.write(part.get_payload(decode=True) or b"")
    with open(base + ".eml.tmp", "wb") as f:
        f.write(data)
    os.rename(base + ".eml.tmp", base + ".eml")


def smtp(folder, refuse_auth):
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            store_mail(folder, envelope.mail_from, envelope.rcpt_tos, envelope.original_content)
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (not refuse_auth and isinstance(auth_data, LoginPassword)
              and auth_data.login == b"u" and auth_data.password == b"p")
        if ok:
            with open(os.path.join(folder, "auth.txt"), "a") as f:
                f.write(mechanism + "\n")
        return AuthResult(success=ok, handled=False)

    async def main():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(
            lambda: SMTP(Handler(), authenticator=authenticator, auth_require_tls=False, auth_required=False,
                         decode_data=False, data_size_limit=None),
            "127.0.0.1", 0)
        announce(server.sockets[0].getsockname()[1])
        await server.serve_forever()

    asyncio.run(main())


def smtp_script(folder, mode):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    announce(listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        f = conn.makefile("rb")
        if mode != "no-greeting":
            conn.sendall(b"220 scripted\r\n")
        while True:
            line = f.readline()
            if not line:
                break
            verb = line[:4].upper()
            if verb == b"RCPT":
                conn.sendall(b"550 no such user\r\n" if mode == "reject-rcpt" else
                             b"251 will forward\r\n" if mode == "rcpt-251" else b"250 ok\r\n")
            elif verb == b"DATA":
                conn.sendall(b"354 go on\r\n")
                if mode == "close-in-data":
                    f.read(100)
                    break
                data = b""
                while True:
                    l = f.readline()
                    if not l or l == b".\r\n":
                        break
                    data += l[1:] if l.startswith(b"..") else l
                store_mail(folder, "", [], data)
                conn.sendall(b"250 stored\r\n")
            elif verb == b"AUTH":
                conn.sendall(b"334 VXNlcm5hbWU6\r\n")
            elif line.strip() and line[:1].isalpha():
                conn.sendall(b"250 ok\r\n")
            else:
                conn.sendall(b"334 UGFzc3dvcmQ6\r\n")
        f.close()  # the file holds the connection open too
        conn.close()


def http(folder, mode, cert=None, key=None):
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", 0))
            body = self.rfile.read(length)
            with open(os.path.join(folder, "headers.txt"), "w") as f:
                f.write(self.path + "\n" + str(self.headers))
            if mode == "fail500":
                self.send_response(500, "Internal Server Error")
                self.end_headers()
                return
            if mode == "redirect":
                self.send_response(302)
                self.send_header("Location", "/elsewhere")
                self.end_headers()
                return
            ctype = self.headers.get("Content-Type", "")
            msg = email.message_from_bytes(b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body,
                                           policy=email.policy.compat32)
            for part in msg.walk():
                if part.is_multipart():
                    continue
                name = part.get_filename()
                field = part.get_param("name", header="content-disposition")
                data = part.get_payload(decode=True) or b""
                if name:
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
                elif field:
                    with open(os.path.join(folder, "field." + field), "wb") as f:
                        f.write(data)
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"stored")

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    announce(server.server_address[1])
    server.serve_forever()


def ftp(folder):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.disable(logging.CRITICAL)
    os.makedirs(os.path.join(folder, "ro"), exist_ok=True)
    os.makedirs(os.path.join(folder, "incoming"), exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user("u", "p", folder, perm="elradfmw")
    authorizer.override_perm("u", os.path.join(folder, "ro"), perm="elr", recursive=True)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    announce(server.address[1])
    server.serve_forever()


if __name__ == "__main__":
    kind, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    if kind == "smtp":
        smtp(folder, "--refuse-auth" in sys.argv)
    elif kind == "smtp-script":
        smtp_script(folder, sys.argv[3])
    elif kind == "http":
        http(folder, sys.argv[3], *(sys.argv[4:6]))
    elif kind == "ftp":
        ftp(folder)
