#!/usr/bin/python3
"""Local HTTP server for the download tests (127.0.0.1 only).

usage: http_server.py ROOT   -- prints the port on the first line of stdout, then serves:
  /files/NAME     the file ROOT/NAME
  /redirect/NAME  a 302 to /files/NAME
  /cut/NAME       the headers of ROOT/NAME, then half of its body, then the connection closes
  /stall/NAME     the headers of ROOT/NAME, then half of its body, then nothing more until the
                  server stops
anything else gives 404. Stops on SIGTERM or when stdin closes.
"""
import http.server
import os
import sys
import threading

ROOT = sys.argv[1]
STOPPING = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.split('/')
        if len(parts) != 3 or parts[2] in ('', '.', '..'):
            return self.send_error(404)
        kind, name = parts[1], parts[2]
        path = os.path.join(ROOT, name)
        if kind == 'redirect':
            self.send_response(302)
            self.send_header('Location', '/files/' + name)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if kind not in ('files', 'cut', 'stall') or not os.path.isfile(path):
            return self.send_error(404)
        data = open(path, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        if kind in ('cut', 'stall'):
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            if kind == 'stall':
                STOPPING.wait()
            self.close_connection = True
            return
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()  # the test closes our stdin (or kills us) when it is done
STOPPING.set()
server.shutdown()
