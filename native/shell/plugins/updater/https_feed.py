"""Local HTTPS stand-in for the update feed: serves one folder on 127.0.0.1.

"/claims-huge" is no file: it announces a petabyte and sends a kilobyte.

Usage: https_feed.py <folder> <cert.pem> <key.pem>; prints the port, then serves until killed.
"""
import functools
import http.server
import ssl
import sys


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        # "/claims-huge": announces far more than it sends, as a hostile server might.
        if self.path == "/claims-huge":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 50))
            self.end_headers()
            self.wfile.write(b"x" * 1024)
            self.close_connection = True
            return
        super().do_GET()


def main():
    folder, cert, key = sys.argv[1:4]
    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
