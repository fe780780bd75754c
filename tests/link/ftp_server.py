#!/usr/bin/python3
"""Loopback FTP server for the console link tests.

Serves one home folder on 127.0.0.1 at a free port and prints "PORT <n>"
when ready. Each --user is name:password:permissions (pyftpdlib letters,
e.g. elradfmw for full access, elr for read only). --rnfr-code makes every
RNFR get that reply code instead of the real answer. --log names a file that
gets every command received, one a line (the password masked). --no-connect-back accepts PORT and STOR but never
opens the data connection, like a PC firewall that blocks it. --stall-at
names a command (USER, PASS, CWD, RNFR, ...) from which on the session gets
no reply at all, like a console that stops answering; --stall-after does the
same from the reply to that command on (QUIT with --stall-at: a console that
never answers QUIT). --no-final-reply takes the whole file but never sends the
226 that ends the upload (nor anything after it). --stop-reading-after N stops
reading the data connection once N bytes came in, like a console whose card
stopped taking data; its data connection then has a small fixed receive
buffer, so that the kernel too takes only a little more of the file.
--refuse-data creates the file at STOR, answers 150 and
then 425, like a console that cannot reach the PC's data port.
--drop-after-cwd closes the control connection right after the first CWD
reply, so that the client has to log in again. --interim-before-final answers
the end of the file with a preliminary 110 and sends the 226 1.5 s later, like
a console that is still writing the file to its card. --interim-every S
answers it with a 110 every S seconds instead, and never with the 226.
--final-reply TEXT answers it with TEXT in place of the 226 (a refusal such as
"451 Card is write-protected."). --split-final-reply sends the 226 in two
pieces, 0.9 s apart. --final-steps STEP... answers it with the steps in turn:
"send:TEXT" sends TEXT as it is (line ends included), "wait:S" pauses S
seconds, "close" closes the control connection. --stor-reply TEXT answers
STOR itself with TEXT, before any data connection (PORT then never opens
one), like a console whose card is full. With --stor-reply-connected PORT or
STOR the console opens the data connection first, at that command, and then
answers STOR with TEXT all the same. The log notes each data connection the
server opens, as "(data connection opened)". The server ends when its
standard input closes, so it never outlives the test.
"""
import argparse
import logging
import os
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import ActiveDTP, DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--home', required=True)
    ap.add_argument('--user', action='append', default=[])
    ap.add_argument('--rnfr-code', type=int, default=0)
    ap.add_argument('--log')
    ap.add_argument('--no-connect-back', action='store_true')
    ap.add_argument('--stall-at', default='')
    ap.add_argument('--stall-after', default='')
    ap.add_argument('--no-final-reply', action='store_true')
    ap.add_argument('--stop-reading-after', type=int, default=0)
    ap.add_argument('--refuse-data', action='store_true')
    ap.add_argument('--drop-after-cwd', action='store_true')
    ap.add_argument('--interim-before-final', action='store_true')
    ap.add_argument('--interim-every', type=float, default=0)
    ap.add_argument('--final-reply', default='')
    ap.add_argument('--split-final-reply', action='store_true')
    ap.add_argument('--final-steps', nargs='+', default=[])
    ap.add_argument('--stor-reply', default='')
    ap.add_argument('--stor-reply-connected', choices=['', 'PORT', 'STOR'], default='')
    args = ap.parse_args()

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    for spec in args.user:
        name, password, perm = spec.split(':', 2)
        authorizer.add_user(name, password, args.home, perm=perm)
    log = open(args.log, 'a', buffering=1) if args.log else None

    class StallingDTP(DTPHandler):
        def handle_read(self):
            super().handle_read()
            if args.stop_reading_after and self.tot_bytes_received >= args.stop_reading_after:
                # Still open, never read again: the client's sending stalls.
                self.del_channel()

        handle_read_event = handle_read

    def note_data_connection():
        if log:
            log.write('(data connection opened)\n')

    class SmallBufferActiveDTP(ActiveDTP):
        def handle_connect(self):
            note_data_connection()
            super().handle_connect()

        def create_socket(self, family, type):
            super().create_socket(family, type)
            if args.stop_reading_after:
                # Set before connecting, so that the window offered stays
                # small; a fixed size also turns off the kernel's growing of it.
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)

    dropped = []
    held = []  # data connections opened and left open

    class Handler(FTPHandler):
        banner = 'Test console ready.'
        auth_failed_timeout = 0.1
        dtp_handler = StallingDTP
        active_dtp = SmallBufferActiveDTP

        stalled = False

        def pre_process_command(self, line, cmd, arg):
            if log:
                log.write(('PASS ****' if cmd == 'PASS' else line) + '\n')
            if cmd == args.stall_at.upper():
                self.stalled = True
            if self.stalled:
                return None
            super().pre_process_command(line, cmd, arg)
            if cmd == args.stall_after.upper():
                self.stalled = True
            return None

        def respond(self, resp, logfun=None):
            if self.stalled:
                return
            if args.no_final_reply and resp.startswith('226'):
                self.stalled = True
                return
            if args.interim_before_final and resp.startswith('226'):
                super().respond('110 Still writing the file.')
                self.ioloop.call_later(1.5, self.respond_late, resp)
                return
            if args.interim_every and resp.startswith('226'):
                self.keep_writing()
                return
            if args.final_steps and resp.startswith('226'):
                # Later, once the data connection has finished closing.
                self.ioloop.call_later(0, self.run_steps, list(args.final_steps))
                return
            if args.final_reply and resp.startswith('226'):
                resp = args.final_reply
            if args.split_final_reply and resp.startswith('226'):
                self.push(resp[:2])
                self.ioloop.call_later(0.9, self.push_late, resp[2:] + '\r\n')
                return
            if logfun is None:
                super().respond(resp)
            else:
                super().respond(resp, logfun)

        def respond_late(self, resp):
            if self.connected:
                super().respond(resp)

        def push_late(self, data):
            if self.connected:
                self.push(data)

        def run_steps(self, steps):
            while steps and self.connected:
                kind, _, value = steps.pop(0).partition(':')
                if kind == 'send':
                    self.push(value)
                elif kind == 'wait':
                    self.ioloop.call_later(float(value), self.run_steps, steps)
                    return
                elif kind == 'close':
                    self.close_when_done()
                    return

        def keep_writing(self):
            if self.connected:
                super().respond('110 Still writing the file.')
                self.ioloop.call_later(args.interim_every, self.keep_writing)

        def ftp_CWD(self, path):
            if not args.drop_after_cwd or dropped:
                return super().ftp_CWD(path)
            dropped.append(True)
            # Corked, the reply and the close reach the client in one
            # segment: it never finds the connection open after the reply.
            self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
            super().ftp_CWD(path)
            self.close()
            return None

        def ftp_RNFR(self, path):
            if args.rnfr_code:
                self.respond('%d Probe answered by the test.' % args.rnfr_code)
                return None
            return super().ftp_RNFR(path)

        data_port = None

        def ftp_PORT(self, line):
            if args.stor_reply_connected == 'PORT':
                return super().ftp_PORT(line)
            if args.no_connect_back or args.refuse_data or args.stor_reply:
                parts = line.split(',')
                self.data_port = ('.'.join(parts[:4]), int(parts[4]) * 256 + int(parts[5]))
                self.respond('200 PORT command successful.')
                return None
            return super().ftp_PORT(line)

        def ftp_STOR(self, file, mode='w'):
            if args.stor_reply:
                if args.stor_reply_connected == 'STOR':
                    # The client has the connection waiting when the
                    # refusal comes.
                    held.append(socket.create_connection(self.data_port, timeout=5))
                    note_data_connection()
                self.respond(args.stor_reply)
                return None
            if args.refuse_data:
                open(file, 'wb').close()
                self.respond('150 File status okay. About to open data connection.')
                self.respond("425 Can't open data connection.")
                return None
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
