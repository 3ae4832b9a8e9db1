#!/usr/bin/env python3
"""The game's page in headless Chromium against the desktop game.

    tests/web/browser_test.py [--site DIR] [--build DIR] [--out DIR]
    tests/web/browser_test.py --self-test
    tests/web/browser_test.py --rate [--site DIR]
    tests/web/browser_test.py --page-shot FILE [--site DIR]

Plays one session in the page with real pointer and key events: the editor
with the heads-up display and without it,
two beams dragged onto data/examples/truss.brg, the simulation, the train,
the stress view, a slot saved (Shift+1), the page reloaded and the slot
loaded back (1). The desktop game plays the same session under Xvfb
(vartok_screenshot of the build tree), and each scene's frame of the page
(the canvas as Chromium shows it) is compared with the desktop's, with the
heads-up display hidden (h): a pixel counts as different when one of its
channels differs by more than the scene's tolerance, and at most the
scene's number of pixels may differ so. The state files that the page
writes when the simulation and the train run end (VARTOK_STATE_FILE) are
compared byte for byte with vartok-sim's for the bridge the page tested
(data/tested.brg in the page), the same train and seed. The frames, the
desktop's, and a map of the differences of each scene are kept in --out.

--self-test proves the driver on its own page (tests/web/selftest.html).
--page-shot FILE saves the page in Chromium as the README shows it (the
editor with data/examples/truss.brg and the heads-up display).
--rate prints the page's passes per second with generated bridges of 2,000
and 50,000 beams, in the editor and in the simulation (a figure, no test).
Exit status 0 when everything held, 1 otherwise."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402
import pngimage  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIDTH, HEIGHT = 800, 600        # the game's window and the page's canvas
VIEWPORT = (1024, 768)
SEED = 7
BRIDGE = 'data/examples/truss.brg'
REST = (790, 590)               # where the pointer waits while a frame is taken
# Two beams from the top joint (28, 28) up to (32, 32) and down to the next top joint (36, 28).
BEAMS = [(350, 250, 400, 200), (400, 200, 450, 250)]
SIMULATE_SECONDS = 6.0          # the bridge has come to rest by then
AFTER_TRAIN_SECONDS = 3.0       # from the train's leaving to the frame
# A bare deck that breaks under the train, which falls into the valley and
# comes to rest there, the smoke gone by the time of the frame.
WRECK_BRIDGE = 'tests/fixtures/window/baredeck.brg'
WRECK_SECONDS = 10.0

# Each scene's tolerance: (the largest difference of a channel that still
# counts as the same, how many pixels may differ by more both at their place
# and from the eight pixels around it). The page draws lines as quads with an
# alpha ramp where the desktop draws Mesa's smooth lines, so a line's edge
# pixels differ a little (within 6 of 255 in the editor), the train's
# pictures are sampled a little differently (within about 40), and the
# display's glyphs, rasterised from the same font by another rasteriser,
# differ at their edges (beyond 80 on a few dozen pixels; one line of text
# missing differs on about 900). A beam, joint,
# sprite or grid line missing, moved or in another colour differs over more
# pixels than the limit (the shortest beam here, 4 units long, covers about
# 150; a grid line is 76 grey on black). In a running simulation the bridge
# at rest still sways by up to a pixel in a tenth of a second, so those
# frames, taken at a moment of real time, hold a beam's edge a part of a
# pixel away from the desktop's (a channel up to about 100 off); they have no
# grid to miss, and a beam is 204 on black.
TOLERANCE = {
    'display': (80, 150),
    'editor': (24, 50),
    'beam': (24, 50),
    'simulate': (112, 150),
    'train': (112, 150),
    'stress': (24, 50),
    'loaded': (24, 50),
    'wreck': (48, 50),
}

# The heads-up display's key list differs in the page by design (Shift+1-4
# saves, Escape goes back to the editor): the display scene leaves it out.
KEY_LIST = (480, 0, WIDTH, 200)
SKIP = {'display': KEY_LIST}

failures = []


def fail(message):
    print('FAILED: ' + message)
    failures.append(message)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


# The desktop's side ------------------------------------------------------

def native_session(build, out, train_frame_after):
    """The desktop game's frames of the same scenes, by vartok_screenshot."""
    tool = os.path.join(build, 'tests', 'vartok_screenshot')
    shot = lambda name: 'shot %s' % os.path.join(out, 'native-%s.png' % name)
    rest = 'move %d %d; wait 400' % REST
    script = [rest, 'wait 1000', shot('display'), 'key h', rest, shot('editor')]
    script += ['drag %d %d %d %d; wait 150' % b for b in BEAMS]
    script += [rest, shot('beam'),
               'key s', 'wait %d' % int(SIMULATE_SECONDS * 1000), shot('simulate'), 'key s', 'wait 300',
               'key t', 'wait %d' % int(train_frame_after * 1000), shot('train'),
               'key s', 'wait 400', shot('stress')]
    command = [tool, '-g', os.path.join(build, 'vartok'), '-d', SOURCE, '-e', '\n'.join(script),
               '--', '-b', BRIDGE]
    result = subprocess.run(command, cwd=SOURCE, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError('vartok_screenshot failed (%d): %s%s' % (result.returncode, result.stdout,
                                                                    result.stderr))
    frames = {}
    for name in ('display', 'editor', 'beam', 'simulate', 'train', 'stress'):
        frames[name] = pngimage.read(os.path.join(out, 'native-%s.png' % name))
    frames['loaded'] = frames['beam']
    command = [tool, '-g', os.path.join(build, 'vartok'), '-d', SOURCE, '-e',
               'key h; %s; key t; wait %d; %s' % (rest, int(WRECK_SECONDS * 1000), shot('wreck')),
               '--', '-b', os.path.join(SOURCE, WRECK_BRIDGE)]
    result = subprocess.run(command, cwd=SOURCE, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError('vartok_screenshot failed (%d): %s%s' % (result.returncode, result.stdout,
                                                                    result.stderr))
    frames['wreck'] = pngimage.read(os.path.join(out, 'native-wreck.png'))
    return frames


def sim_state(build, bridge_bytes, options, work):
    """vartok-sim's state file for this bridge and options (seed included)."""
    bridge = os.path.join(work, 'tested.brg')
    with open(bridge, 'wb') as f:
        f.write(bridge_bytes)
    state = os.path.join(work, 'sim-state.txt')
    result = subprocess.run([os.path.join(build, 'vartok-sim'), '-b', bridge, '--seed', str(SEED),
                             '--state', state] + options, cwd=SOURCE, capture_output=True, text=True,
                            timeout=300)
    if result.returncode not in (0, 3):
        raise RuntimeError('vartok-sim %s: status %d: %s' % (' '.join(options), result.returncode,
                                                             result.stderr))
    with open(state, 'rb') as f:
        return f.read(), result.stdout


def train_seconds(build, work):
    """Simulated seconds until the train has left the bridge, by vartok-sim."""
    with open(os.path.join(SOURCE, BRIDGE), 'rb') as f:
        state, _ = sim_state(build, f.read(), ['--train'], work)
    steps = int(state.split(b'\n')[0].split()[1])
    return steps * 0.005


# The page's side ---------------------------------------------------------

def page_url(server, extra=''):
    return server.url('index.html?arg=-b&arg=%s&VARTOK_SEED=%d&VARTOK_STATE_FILE=/tmp/state.txt%s'
                      % (BRIDGE, SEED, extra))


def wait_ready(page, timeout):
    # A game that stopped (an error at start-up) ends the wait at once.
    deadline = time.monotonic() + timeout
    while not page.evaluate('!!(window.vartok && (window.vartok.ready || window.vartok.exited))'):
        if any(l.startswith('exception:') for l in page.console()) or time.monotonic() > deadline:
            raise RuntimeError('the page did not get ready; its console:\n' + '\n'.join(page.console()[-30:]))
        page.browser.pump(0.1)
    if figure(page, 'exited') or any(l.startswith('exception:') for l in page.console()):
        raise RuntimeError('the game in the page stopped; its console:\n' + '\n'.join(page.console()[-30:]))


def open_game(page, url, timeout=120):
    page.navigate(url)
    wait_ready(page, timeout)
    rect = page.locate_canvas()
    if not check([round(v) for v in rect[2:]] == [WIDTH, HEIGHT],
                 'the canvas is %gx%g, not the window\'s %dx%d' % (rect[2], rect[3], WIDTH, HEIGHT)):
        raise RuntimeError('the canvas has the wrong size')


def figure(page, name):
    return page.evaluate('window.vartok.%s' % name)


def wait_mode(page, mode, timeout=10):
    page.wait_for('window.vartok.mode === %r' % mode, timeout, 'mode %s' % mode)


def frame(page, name, out, frames):
    time.sleep(0.3)  # a few passes drawn since the last event
    png = page.screenshot(WIDTH, HEIGHT)
    with open(os.path.join(out, 'page-%s.png' % name), 'wb') as f:
        f.write(png)
    frames[name] = pngimage.decode(png)


def take_state(page, timeout=60):
    """The state file the page wrote at the end of a run, removed afterwards."""
    page.wait_for('(function(){try{return FS.stat("/tmp/state.txt").size>0}catch(e){return false}})()',
                  timeout, 'the page wrote /tmp/state.txt')
    time.sleep(0.2)
    state = page.read_file('/tmp/state.txt')
    page.evaluate('FS.unlink("/tmp/state.txt")')
    return state


def compare_state(name, page_state, sim, out):
    with open(os.path.join(out, 'page-%s.state' % name), 'wb') as f:
        f.write(page_state)
    with open(os.path.join(out, 'sim-%s.state' % name), 'wb') as f:
        f.write(sim)
    if check(page_state == sim, '%s: the page\'s state file differs from vartok-sim\'s (%s/page-%s.state, '
             'sim-%s.state)' % (name, out, name, name)):
        print('same state: %s (%s, %d bytes)' % (name, page_state.split(b'\n')[0].decode(), len(sim)))


def page_session(browser, server, build, out, work):
    frames = {}
    page = browser.new_page(*VIEWPORT)
    open_game(page, page_url(server))
    page.move(*REST)
    frame(page, 'display', out, frames)
    page.key('h')
    page.move(*REST)
    frame(page, 'editor', out, frames)
    for beam in BEAMS:
        page.drag(*beam)
        time.sleep(0.15)
    page.move(*REST)
    frame(page, 'beam', out, frames)

    # The simulation, stopped by s after SIMULATE_SECONDS: the state at the
    # stop against vartok-sim's for that many steps.
    page.key('s')
    wait_mode(page, 'simulation')
    time.sleep(SIMULATE_SECONDS)
    frame(page, 'simulate', out, frames)
    page.key('s')
    wait_mode(page, 'editor')
    state = take_state(page)
    tested = page.read_file('data/tested.brg')
    if not check(tested is not None, 'the page kept no data/tested.brg'):
        raise RuntimeError('no tested bridge')
    with open(os.path.join(out, 'page-tested.brg'), 'wb') as f:
        f.write(tested)
    steps = int(state.split(b'\n')[0].split()[1])
    check(steps >= 0.8 * SIMULATE_SECONDS / 0.005,
          'the page made %d steps in %.1f s of real time' % (steps, SIMULATE_SECONDS))
    sim, _ = sim_state(build, tested, ['--seconds', repr(steps * 0.005)], work)
    compare_state('simulation', state, sim, out)

    # The train, across and away: the state when it left the bridge.
    page.key('t')
    start = time.monotonic()
    state = take_state(page, 120)
    crossing = time.monotonic() - start
    time.sleep(max(0.0, AFTER_TRAIN_SECONDS - 0.5))
    frame(page, 'train', out, frames)
    tested = page.read_file('data/tested.brg')
    sim, report = sim_state(build, tested, ['--train'], work)
    compare_state('train', state, sim, out)
    check(b'result: pass' in sim or 'result: pass' in report, 'the train did not cross the bridge')
    page.key('Escape')  # back to the editor, the stress view on
    wait_mode(page, 'editor')
    page.move(*REST)
    frame(page, 'stress', out, frames)

    # A slot kept across a page load.
    syncs = figure(page, 'syncs')
    page.key('v')  # the stress view off, so the slot's bridge is what the frame shows
    page.key('1', shift=True)
    page.wait_for('window.vartok.syncs > %d' % syncs, 20, 'the slot written to IndexedDB')
    slot = page.read_file('data/save1.brg')
    check(slot is not None, 'Shift+1 saved no data/save1.brg')
    page.reload()
    wait_ready(page, 120)
    page.locate_canvas()
    check(page.read_file('data/save1.brg') == slot, 'the slot is not the same after the page\'s reload')
    page.key('h')
    page.key('1')
    page.move(*REST)
    frame(page, 'loaded', out, frames)
    console = page.console()

    # The wreck: the train sent over a bare deck, stopped by s once at rest.
    shutil.copy(os.path.join(SOURCE, WRECK_BRIDGE), os.path.join(work, 'baredeck.brg'))
    open_game(page, server.url('index.html?file=test-files/baredeck.brg&arg=-b&arg=/tmp/baredeck.brg'
                               '&VARTOK_SEED=%d&VARTOK_STATE_FILE=/tmp/state.txt' % SEED))
    page.key('h')
    page.move(*REST)
    page.key('t')
    wait_mode(page, 'train')
    time.sleep(WRECK_SECONDS)
    frame(page, 'wreck', out, frames)
    page.key('Escape')
    wait_mode(page, 'editor')
    state = take_state(page)
    steps = int(state.split(b'\n')[0].split()[1])
    sim, report = sim_state(build, page.read_file('data/tested.brg'),
                            ['--train', '--seconds', repr(steps * 0.005)], work)
    compare_state('wreck', state, sim, out)
    check('result: fail' in report, 'the bare deck did not fail under the train')
    console += page.console()
    with open(os.path.join(out, 'page-console.txt'), 'w') as f:
        f.write('\n'.join(console) + '\n')
    print('the train crossed in %.1f s of real time in the page' % crossing)
    return frames


def compare_frames(page_frames, native_frames, out):
    print('%-9s %9s %8s %9s %7s %10s  %s' % ('scene', 'differing', 'largest', 'tolerance', 'beyond',
                                              'unmatched', 'limit'))
    for name, (tolerance, allowed) in TOLERANCE.items():
        if name not in page_frames:
            fail('no frame of the page for %s' % name)
            continue
        d = pngimage.compare(page_frames[name], native_frames[name], tolerance, SKIP.get(name))
        pngimage.write(os.path.join(out, 'difference-%s.png' % name), d.heat)
        print('%-9s %9d %8d %9d %7d %10d  %d' % (name, d.differing, d.largest, tolerance, d.beyond,
                                                 d.unmatched, allowed))
        check(d.unmatched <= allowed, '%s: %d pixels differ by more than %d from the desktop\'s frame '
              'at and around their place (at most %d may; %s/difference-%s.png)'
              % (name, d.unmatched, tolerance, allowed, out, name))
    # The tolerance sees the display's text.
    if 'editor' in page_frames:
        d = pngimage.compare(page_frames['editor'], native_frames['display'], TOLERANCE['display'][0],
                             SKIP['display'])
        check(d.unmatched > TOLERANCE['display'][1], 'the page\'s frame without the display passes '
              'for the desktop\'s with it (%d pixels unmatched)' % d.unmatched)
    # The tolerance sees the two beams the session adds.
    if 'editor' in page_frames:
        d = pngimage.compare(page_frames['editor'], native_frames['beam'], TOLERANCE['beam'][0])
        check(d.unmatched > TOLERANCE['beam'][1], 'the page\'s frame without the two beams passes for the '
              'desktop\'s with them (%d pixels unmatched)' % d.unmatched)


def run_game_test(args):
    out = args.out
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='vartok-web-')
    server = devtools.SiteServer(args.site, work)
    browser = None
    try:
        browser = devtools.Browser(*VIEWPORT)
        page_frames = page_session(browser, server, args.build, out, work)
        native_frames = native_session(args.build, out, train_seconds(args.build, work) + AFTER_TRAIN_SECONDS)
        compare_frames(page_frames, native_frames, out)
    except (devtools.DevToolsError, RuntimeError, OSError, ValueError) as error:
        fail(str(error))
        if browser:
            print('chromium\'s last output:\n' + browser.output())
    finally:
        if browser:
            browser.close()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


# The driver's self-test --------------------------------------------------

def run_self_test():
    server = devtools.SiteServer(os.path.dirname(os.path.abspath(__file__)))
    browser = devtools.Browser(*VIEWPORT)
    try:
        page = browser.new_page(*VIEWPORT)
        page.navigate(server.url('selftest.html?VARTOK_SEED=7&arg=-b&arg=x.brg'))
        page.wait_for('window.vartok && window.vartok.ready', 30)
        rect = page.locate_canvas()
        check(rect == [23, 17, 320, 200], 'canvas at %r' % rect)
        check(page.evaluate('window.vartok.args') == ['-b', 'x.brg'], 'query arguments')
        page.drag(20, 100, 300, 100)
        page.key('s')
        time.sleep(0.3)
        check(page.evaluate('window.vartok.mode') == 'simulation', 'the s key')
        image = pngimage.decode(page.screenshot(320, 200))
        check((image.width, image.height) == (320, 200), 'screenshot size')
        check(image.pixel(100, 100) == (255, 255, 255) and image.pixel(100, 90) == (0, 0, 68)
              and image.pixel(10, 100) == (0, 0, 68), 'the dragged line in the screenshot')
        page.key('1', shift=True)
        page.reload()
        page.wait_for('window.vartok && window.vartok.ready', 30)
        check(page.read_file('/tmp/state.txt') == b'lines []\n', 'the page reloaded')
        page.key('1')
        time.sleep(0.2)
        check(page.read_file('/tmp/state.txt') == b'lines [[20,100,300,100]]\n', 'the kept line')
        check(page.read_file('/nothing') is None, 'a missing file')
        passes = page.evaluate('window.vartok.passes')
        time.sleep(1.0)
        check(page.evaluate('window.vartok.passes') > passes + 10, 'the page runs in real time')
    finally:
        browser.close()
        server.close()
    print('driver self-test: %s' % ('FAILED' if failures else 'passed'))


# Passes per second -------------------------------------------------------

def write_truss(path, beams):
    """A Pratt truss with at least beams beams on flat ground (supports every 4 panels)."""
    panels = (beams + 2) // 4
    x0, y = 10, 20
    lines = ['2', '0 %d' % y, '%d %d' % (x0 + panels + 20, y)]
    joints = []
    for i in range(panels + 1):
        kind = 2 if i in (0, panels) else (1 if i % 4 == 0 else 0)
        joints.append('%d %d %d' % (x0 + i, y, kind))
        joints.append('%d %d 0' % (x0 + i, y + 1))
    edges = []
    for i in range(panels):
        b, t, nb, nt = 2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 3
        edges += ['%d %d' % (b, nb), '%d %d' % (t, nt), '%d %d' % (b, t)]
        edges.append('%d %d' % ((t, nb) if 2 * (i % 4) < 4 else (b, nt)))
    edges.append('%d %d' % (2 * panels, 2 * panels + 1))
    with open(path, 'w') as f:
        f.write('\n'.join(lines + [str(len(joints))] + joints + [str(len(edges))] + edges) + '\n')
    return len(edges)


def run_rate(args):
    work = tempfile.mkdtemp(prefix='vartok-web-rate-')
    server = devtools.SiteServer(args.site, work)
    browser = devtools.Browser(*VIEWPORT)
    try:
        page = browser.new_page(*VIEWPORT)
        for beams in (2000, 50000):
            name = 'truss-%d.brg' % beams
            count = write_truss(os.path.join(work, name), beams)
            open_game(page, server.url('index.html?file=test-files/%s&arg=-b&arg=/tmp/%s&VARTOK_SEED=1'
                                       % (name, name)), 180)
            rates = []
            for mode in ('editor', 'simulation'):
                if mode == 'simulation':
                    page.key('s')
                    wait_mode(page, 'simulation', 60)
                    # The bridge the page tests is the whole generated one.
                    tested = page.read_file('data/tested.brg').split(b'\n')
                    joints = int(tested[int(tested[0]) + 1])
                    tested_beams = int(tested[int(tested[0]) + 2 + joints])
                    if not check(tested_beams == count, 'the page tests %d beams, not %d'
                                 % (tested_beams, count)):
                        break
                time.sleep(1.0)
                p0, s0, t0 = figure(page, 'passes'), figure(page, 'steps'), time.monotonic()
                time.sleep(5.0)
                p1, s1, t1 = figure(page, 'passes'), figure(page, 'steps'), time.monotonic()
                rates.append('%s %.1f passes/s' % (mode, (p1 - p0) / (t1 - t0)))
                if mode == 'simulation':
                    rates[-1] += ' (%.0f steps/s)' % ((s1 - s0) / (t1 - t0))
            print('%d beams: %s' % (count, ', '.join(rates)))
    finally:
        browser.close()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def run_page_shot(args):
    server = devtools.SiteServer(args.site)
    browser = devtools.Browser(*VIEWPORT)
    try:
        page = browser.new_page(*VIEWPORT)
        open_game(page, server.url('index.html?arg=-b&arg=%s' % BRIDGE))
        page.move(400, 100)
        time.sleep(1.5)
        rect = page.evaluate('(function(){var r=document.querySelector("main").getBoundingClientRect();'
                             'return [r.left,r.top,r.width,r.height];})()')
        page.origin = (rect[0], rect[1])
        with open(args.page_shot, 'wb') as f:
            f.write(page.screenshot(round(rect[2]), round(rect[3])))
        print('saved %s' % args.page_shot)
    finally:
        browser.close()
        server.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--site', default=os.path.join(SOURCE, 'build-web', 'site'))
    parser.add_argument('--build', default=os.path.join(SOURCE, 'build'))
    parser.add_argument('--out', default=os.path.join(SOURCE, 'build-web', 'browser-test'))
    parser.add_argument('--self-test', action='store_true')
    parser.add_argument('--rate', action='store_true')
    parser.add_argument('--page-shot', metavar='FILE')
    args = parser.parse_args()
    for name in ('site', 'build', 'out'):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.self_test:
        run_self_test()
    elif args.rate:
        run_rate(args)
    elif args.page_shot:
        run_page_shot(args)
    else:
        run_game_test(args)
        print('browser test: %s' % ('FAILED' if failures else 'passed'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
