#!/usr/bin/python3
"""Loopback FTP server for the console link tests.

Serves one home folder on 127.0.0.1 at a free port and prints "PORT <n>"
when ready. Each --user is name:password:permissions (pyftpdlib letters,
e.g. elradfmw for full access, elr for read only). --rnfr-code makes every
RNFR get that reply code instead of the real answer. --log names a file that
gets every command received, one a line (the password masked). --no-connect-back accepts PORT and STOR but never
opens the data connection, like a PC firewall that blocks it. --stall-at
names a command (USER, PASS, CWD, RNFR, ...) from which on the session gets
no reply at all, like a console that stops answering. The server ends when
its standard input closes, so it never outlives the test.
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--home', required=True)
    ap.add_argument('--user', action='append', default=[])
    ap.add_argument('--rnfr-code', type=int, default=0)
    ap.add_argument('--log')
    ap.add_argument('--no-connect-back', action='store_true')
    ap.add_argument('--stall-at', default='')
    args = ap.parse_args()

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    for spec in args.user:
        name, password, perm = spec.split(':', 2)
        authorizer.add_user(name, password, args.home, perm=perm)
    log = open(args.log, 'a', buffering=1) if args.log else None

    class Handler(FTPHandler):
        banner = 'Test console ready.'
        auth_failed_timeout = 0.1

        stalled = False

        def pre_process_command(self, line, cmd, arg):
            if log:
                log.write(('PASS ****' if cmd == 'PASS' else line) + '\n')
            if cmd == args.stall_at.upper():
                self.stalled = True
            if self.stalled:
                return None
            return super().pre_process_command(line, cmd, arg)

        def ftp_RNFR(self, path):
            if args.rnfr_code:
                self.respond('%d Probe answered by the test.' % args.rnfr_code)
                return None
            return super().ftp_RNFR(path)

        def ftp_PORT(self, line):
            if args.no_connect_back:
                self.respond('200 PORT command successful.')
                return None
            return super().ftp_PORT(line)

        def ftp_STOR(self, file, mode='w'):
            if args.no_connect_back:
                self.respond('150 File status okay. About to open data connection.')
                return None
            return super().ftp_STOR(file, mode)

    Handler.authorizer = authorizer
    server = FTPServer(('127.0.0.1', 0), Handler)

    def watch_stdin():
        while sys.stdin.buffer.read(4096):
            pass
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print('PORT %d' % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == '__main__':
    main()
