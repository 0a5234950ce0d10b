# A loopback submission server for the mail tests: AUTH LOGIN with one
# account, each accepted mail saved as mail-N.eml in the given folder.
# Usage: smtp_server.py PORT USER PASSWORD FOLDER DATA_SIZE_LIMIT
# Runs until it is terminated.
import os, signal, sys, threading
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

port, user, password, folder, limit = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])

# The client checks the challenges' texts.
SMTP.AuthLoginUsernameChallenge = "Username:"
SMTP.AuthLoginPasswordChallenge = "Password:"


def authenticator(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
    # handled=False: the server itself sends the refusal.
    return AuthResult(success=True) if ok else AuthResult(success=False, handled=False)


class Saver:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Saver.count += 1
        with open(os.path.join(folder, 'mail-%d.eml' % Saver.count), 'wb') as out:
            out.write(envelope.original_content)
        with open(os.path.join(folder, 'mail-%d.rcpt' % Saver.count), 'w') as out:
            out.write(envelope.mail_from + '\n' + '\n'.join(envelope.rcpt_tos) + '\n')
        return '250 OK'


controller = Controller(Saver(), hostname='127.0.0.1', port=int(port), authenticator=authenticator,
                        auth_require_tls=False, data_size_limit=limit)
controller.start()
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
stop.wait(600)
controller.stop()
