"""Headless Chromium driven over the DevTools protocol, with Python's standard
library only: a static web server for the page, the browser in a temporary
profile, and a websocket client of our own (RFC 6455, text frames) that sends
commands and collects events. Everything runs in real time: the driver polls
the page with short sleeps and gives up after a timeout."""

import base64
import functools
import hashlib
import http.server
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.parse
import urllib.request


class DevToolsError(Exception):
    pass


# The static server -------------------------------------------------------

class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map)
    extensions_map.update({'.wasm': 'application/wasm', '.js': 'text/javascript',
                           '.data': 'application/octet-stream', '.brg': 'text/plain'})

    def __init__(self, *args, extra=None, **kwargs):
        self.extra = extra
        super().__init__(*args, **kwargs)

    def translate_path(self, path):
        # /test-files/<name> comes from the test's own folder, the rest from the site.
        clean = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        prefix = '/test-files/'
        if self.extra and clean.startswith(prefix):
            name = clean[len(prefix):]
            if name and '/' not in name and name not in ('.', '..'):
                return os.path.join(self.extra, name)
            return os.path.join(self.extra, 'not-a-file')
        return super().translate_path(path)

    def end_headers(self):
        # Every load of the page reads the files again.
        self.send_header('Cache-Control', 'no-store')
        super().end_headers()

    def log_message(self, format, *args):
        pass


class SiteServer:
    """Serves site (and extra under /test-files/) on 127.0.0.1, a free port."""

    def __init__(self, site, extra=None):
        handler = functools.partial(_Handler, directory=site, extra=extra)
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=''):
        return 'http://127.0.0.1:%d/%s' % (self.port, path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# The websocket -----------------------------------------------------------

class WebSocket:
    def __init__(self, url, timeout=30):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != 'ws':
            raise DevToolsError('not a ws:// address: %s' % url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        path = parts.path + ('?' + parts.query if parts.query else '')
        request = ('GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                   'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
                   % (path, parts.hostname, parts.port, key))
        self.sock.sendall(request.encode())
        self.buffer = b''
        head = self._read_until(b'\r\n\r\n').decode('latin-1')
        lines = head.split('\r\n')
        if not lines[0].startswith('HTTP/1.1 101'):
            raise DevToolsError('websocket refused: %s' % lines[0])
        accept = base64.b64encode(hashlib.sha1(
            (key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').encode()).digest()).decode()
        headers = {l.split(':', 1)[0].strip().lower(): l.split(':', 1)[1].strip()
                   for l in lines[1:] if ':' in l}
        if headers.get('sec-websocket-accept') != accept:
            raise DevToolsError('websocket handshake: wrong Sec-WebSocket-Accept')

    def _read_until(self, marker):
        while marker not in self.buffer:
            self._fill()
        end = self.buffer.index(marker) + len(marker)
        data, self.buffer = self.buffer[:end], self.buffer[end:]
        return data

    def _fill(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise DevToolsError('the browser closed the connection')
        self.buffer += chunk

    def _read(self, n):
        while len(self.buffer) < n:
            self._fill()
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _send_frame(self, opcode, payload):
        head = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 1 << 16:
            head += bytes([0x80 | 126]) + struct.pack('!H', n)
        else:
            head += bytes([0x80 | 127]) + struct.pack('!Q', n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i & 3] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def send(self, text):
        self._send_frame(0x1, text.encode())

    def receive(self, timeout):
        """One whole text message, or None when none came within timeout."""
        self.sock.settimeout(timeout)
        message = b''
        try:
            while True:
                b0, b1 = self._read(2)
                opcode, n = b0 & 0x0F, b1 & 0x7F
                if n == 126:
                    n = struct.unpack('!H', self._read(2))[0]
                elif n == 127:
                    n = struct.unpack('!Q', self._read(8))[0]
                mask = self._read(4) if b1 & 0x80 else None
                payload = self._read(n)
                if mask:
                    payload = bytes(b ^ mask[i & 3] for i, b in enumerate(payload))
                # Once a frame has begun, the rest of it comes without a timeout.
                self.sock.settimeout(60)
                if opcode == 0x9:
                    self._send_frame(0xA, payload)
                    continue
                if opcode == 0x8:
                    raise DevToolsError('the browser closed the websocket')
                if opcode in (0x0, 0x1, 0x2):
                    message += payload
                    if b0 & 0x80:
                        return message.decode()
        except socket.timeout:
            if message:
                raise DevToolsError('a websocket message was cut off')
            return None

    def close(self):
        try:
            self._send_frame(0x8, b'')
        except OSError:
            pass
        self.sock.close()


# The browser -------------------------------------------------------------

def find_chromium():
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        path = shutil.which(name)
        if path:
            return path
    raise DevToolsError('no chromium on PATH (make deps-web installs it)')


class Browser:
    """Headless Chromium in a temporary profile, remote debugging on a free port."""

    def __init__(self, width=1024, height=768, executable=None, log=None):
        self.profile = tempfile.mkdtemp(prefix='vartok-chromium-')
        self.log_path = log or os.path.join(self.profile, 'chromium.log')
        command = [executable or find_chromium(),
                   '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                   '--user-data-dir=' + self.profile, '--remote-debugging-port=0',
                   '--remote-debugging-address=127.0.0.1',
                   '--window-size=%d,%d' % (width, height), '--force-device-scale-factor=1',
                   '--no-first-run', '--no-default-browser-check', '--disable-extensions',
                   '--disable-sync', '--disable-background-networking', '--mute-audio',
                   '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                   '--disable-backgrounding-occluded-windows', '--password-store=basic',
                   'about:blank']
        if os.geteuid() == 0:
            command.insert(1, '--no-sandbox')  # the sandbox refuses to run as root
        self.log = open(self.log_path, 'wb')
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.ws = None
        try:
            self.ws = WebSocket(self._browser_address())
        except Exception:
            self.close()
            raise
        self.next_id = 0
        self.events = []

    def _browser_address(self, timeout=60):
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise DevToolsError('chromium ended with status %d; its output:\n%s'
                                    % (self.process.returncode, self.output()))
            try:
                with open(port_file) as f:
                    lines = f.read().split('\n')
                if len(lines) >= 2 and lines[1]:
                    return 'ws://127.0.0.1:%s%s' % (lines[0].strip(), lines[1].strip())
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise DevToolsError('chromium opened no DevTools port within %d s' % timeout)

    def output(self):
        """Chromium's last lines, without its complaints about the missing D-Bus."""
        try:
            with open(self.log_path, 'rb') as f:
                lines = f.read().decode('utf-8', 'replace').split('\n')
        except OSError:
            return ''
        return '\n'.join([l for l in lines if 'dbus' not in l][-40:])

    def send(self, method, params=None, session=None, timeout=60):
        """Sends one command and waits for its answer; events meanwhile are kept."""
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        self.ws.send(json.dumps(message))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DevToolsError('%s: no answer within %d s' % (method, timeout))
            text = self.ws.receive(left)
            if text is None:
                continue
            answer = json.loads(text)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise DevToolsError('%s: %s' % (method, answer['error'].get('message')))
                return answer.get('result', {})
            if 'method' in answer:
                self.events.append(answer)

    def pump(self, seconds):
        """Collects events for a while (the page runs on meanwhile)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            text = self.ws.receive(left)
            if text:
                answer = json.loads(text)
                if 'method' in answer:
                    self.events.append(answer)

    def new_page(self, width, height):
        target = self.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        session = self.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        return Page(self, target, session, width, height)

    def close(self):
        if self.ws:
            try:
                self.send('Browser.close', timeout=10)
            except (DevToolsError, OSError):
                pass
            self.ws.close()
            self.ws = None
        if self.process.poll() is None:
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                # Our own process group: the browser and the helpers it started.
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


# Keys as the DevTools protocol wants them: DOM key, code and key code.
_NAMED_KEYS = {
    'Escape': ('Escape', 'Escape', 27), 'space': (' ', 'Space', 32),
    'Return': ('Enter', 'Enter', 13), 'period': ('.', 'Period', 190),
    'Up': ('ArrowUp', 'ArrowUp', 38), 'Down': ('ArrowDown', 'ArrowDown', 40),
}
_SHIFTED_DIGITS = ')!@#$%^&*('


def key_description(name, shift=False):
    """(key, code, keyCode, text) of a key name: a letter, a digit or one of _NAMED_KEYS."""
    if name in _NAMED_KEYS:
        key, code, vk = _NAMED_KEYS[name]
        return key, code, vk, key if len(key) == 1 else ''
    if len(name) == 1 and name.isalpha():
        key = name.upper() if shift else name
        return key, 'Key' + name.upper(), ord(name.upper()), key
    if len(name) == 1 and name.isdigit():
        key = _SHIFTED_DIGITS[int(name)] if shift else name
        return key, 'Digit' + name, ord(name), key
    raise DevToolsError('unknown key name %r' % name)


class Page:
    """One tab: navigation, script, real pointer and key events, screenshots."""

    def __init__(self, browser, target, session, width, height):
        self.browser = browser
        self.target = target
        self.session = session
        self.send('Page.enable')
        self.send('Runtime.enable')
        self.send('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})
        self.origin = (0, 0)

    def send(self, method, params=None, timeout=60):
        return self.browser.send(method, params, self.session, timeout)

    def console(self):
        """The page's console lines and uncaught exceptions so far."""
        lines = []
        for event in self.browser.events:
            if event.get('sessionId') != self.session:
                continue
            if event['method'] == 'Runtime.consoleAPICalled':
                parts = [str(a.get('value', a.get('description', ''))) for a in event['params']['args']]
                lines.append('%s: %s' % (event['params']['type'], ' '.join(parts)))
            elif event['method'] == 'Runtime.exceptionThrown':
                details = event['params']['exceptionDetails']
                lines.append('exception: %s' % details.get('exception', {}).get('description',
                                                                                 details.get('text')))
        return lines

    def evaluate(self, expression, timeout=60):
        result = self.send('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True}, timeout)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            raise DevToolsError('%s: %s' % (expression, details.get('exception', {}).get(
                'description', details.get('text'))))
        return result['result'].get('value')

    def navigate(self, url):
        self.browser.events = [e for e in self.browser.events if e.get('sessionId') != self.session]
        self.send('Page.navigate', {'url': url})

    def reload(self):
        self.send('Page.reload', {'ignoreCache': True})

    def wait_for(self, expression, timeout=60, what=None):
        """Polls expression in the page until it is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except DevToolsError:
                value = None  # a page still loading
            if value:
                return value
            self.browser.pump(0.05)
        raise DevToolsError('%s did not hold within %d s (last value %r); console:\n%s'
                            % (what or expression, timeout, value, '\n'.join(self.console()[-30:])))

    def locate_canvas(self, selector='#canvas'):
        """Takes the canvas's place in the page as the origin of window pixels."""
        rect = self.evaluate('(function(){var r=document.querySelector(%s).getBoundingClientRect();'
                             'return [r.left,r.top,r.width,r.height];})()' % json.dumps(selector))
        self.origin = (rect[0], rect[1])
        return rect

    # Input, in window (canvas) pixels.
    def mouse(self, kind, x, y, button='none', buttons=0, click_count=0):
        self.send('Input.dispatchMouseEvent',
                  {'type': kind, 'x': self.origin[0] + x, 'y': self.origin[1] + y, 'button': button,
                   'buttons': buttons, 'clickCount': click_count})

    def move(self, x, y):
        self.mouse('mouseMoved', x, y)

    def drag(self, x1, y1, x2, y2, steps=8, pause=0.02):
        self.move(x1, y1)
        time.sleep(pause)
        self.mouse('mousePressed', x1, y1, 'left', 1, 1)
        for i in range(1, steps + 1):
            time.sleep(pause)
            self.mouse('mouseMoved', x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, 'left', 1)
        time.sleep(pause)
        self.mouse('mouseReleased', x2, y2, 'left', 0, 1)

    def key(self, name, shift=False, hold=0.05):
        key, code, vk, text = key_description(name, shift)
        modifiers = 8 if shift else 0
        if shift:
            self.send('Input.dispatchKeyEvent', {'type': 'rawKeyDown', 'key': 'Shift', 'code': 'ShiftLeft',
                                                 'windowsVirtualKeyCode': 16, 'modifiers': 8})
        down = {'type': 'keyDown' if text else 'rawKeyDown', 'key': key, 'code': code,
                'windowsVirtualKeyCode': vk, 'nativeVirtualKeyCode': vk, 'modifiers': modifiers}
        if text:
            down['text'] = text
            down['unmodifiedText'] = text
        self.send('Input.dispatchKeyEvent', down)
        time.sleep(hold)
        self.send('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': key, 'code': code,
                                             'windowsVirtualKeyCode': vk, 'nativeVirtualKeyCode': vk,
                                             'modifiers': modifiers})
        if shift:
            self.send('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': 'Shift', 'code': 'ShiftLeft',
                                                 'windowsVirtualKeyCode': 16, 'modifiers': 0})

    def screenshot(self, width, height):
        """PNG bytes of the canvas's width x height pixels, as the page shows them."""
        data = self.send('Page.captureScreenshot', {
            'format': 'png', 'fromSurface': True, 'captureBeyondViewport': False,
            'clip': {'x': self.origin[0], 'y': self.origin[1], 'width': width, 'height': height,
                     'scale': 1}})['data']
        return base64.b64decode(data)

    def read_file(self, path):
        """A file of the page's file system (the module's FS), or None when missing."""
        text = self.evaluate('(function(){try{var d=FS.readFile(%s);var s="";'
                             'for(var i=0;i<d.length;i+=8192)'
                             's+=String.fromCharCode.apply(null,d.subarray(i,i+8192));'
                             'return btoa(s);}catch(e){return null;}})()' % json.dumps(path))
        return None if text is None else base64.b64decode(text)
