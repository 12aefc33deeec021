#!/usr/bin/python3
"""SMTP server for the mailer's end-to-end test, on aiosmtpd.

Requires STARTTLS, then AUTH LOGIN with one user name and password, and
writes every accepted message to OUT/mail-N.eml (the bytes as received,
dot-stuffing undone) with its envelope in OUT/mail-N.envelope. Prints the
port it listens on, then serves until killed or for LIFETIME seconds.
"""
import argparse
import asyncio
import logging
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class LoginSMTP(SMTP):
    # The prompts most servers use, instead of aiosmtpd's "User Name\0".
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"


class Recorder:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        base = os.path.join(self.out, "mail-%d" % self.count)
        self.count += 1
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".envelope", "w") as f:
            f.write("from: %s\n" % envelope.mail_from)
            f.write("to: %s\n" % ",".join(envelope.rcpt_tos))
            f.write("options: %s\n" % " ".join(envelope.mail_options))
            f.write("tls: %s\n" % ("yes" if session.ssl else "no"))
            f.write("login: %s\n" % (session.auth_data or b"").decode())
        return "250 2.0.0 OK"


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cert", "--key", "--user", "--password", "--out"):
        parser.add_argument(name, required=True)
    parser.add_argument("--lifetime", type=float, default=60)
    args = parser.parse_args()
    # aiosmtpd's own notices (deprecations, unknown commands) are noise here.
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        if not ok:
            # Not handled: aiosmtpd then answers 535 itself.
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True, auth_data=auth_data.login)

    recorder = Recorder(args.out)

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(
            lambda: LoginSMTP(recorder, hostname="localhost", tls_context=context,
                              require_starttls=True, auth_required=True,
                              auth_require_tls=True, authenticator=authenticator,
                              enable_SMTPUTF8=True, loop=loop),
            host="127.0.0.1", port=0)
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(args.lifetime)

    asyncio.run(serve())


if __name__ == "__main__":
    main()
