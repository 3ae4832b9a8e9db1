#!/usr/bin/env python3
"""What the game's page keeps across visits, and how Escape and the page's
address work there, in headless Chromium with real key and pointer events.

    tests/web/page_keeps_test.py [--site DIR]

- Leaving the page with a bridge that no slot holds keeps it, as quitting
  does on the desktop: the next visit has data/recovery.brg, b brings it
  back (saved again with Shift+2 it is the same file), and once it is back
  it is gone from IndexedDB as well (the visit after has none).
- A file the game makes where there was none (the campaign's progress,
  once a level is won) is kept across visits as well.
- Escape returns to the editor from the simulation and from a train run,
  and closes the level list (which takes every other key: s then starts a
  simulation).
- The address: VARTOK_STATE_FILE outside /tmp is ignored (a link cannot
  have the game write over a slot); an unknown option ends the game with
  its usage and status 1, and window.vartok says it ended.
Exit status 0 when everything held, 1 otherwise."""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VIEWPORT = (1024, 768)
TRUSS = 'data/examples/truss.brg'
# The stored solution of the campaign's first level.
LEVEL_SOLUTION = 'tests/fixtures/levels/01-first-steps.brg'
# A beam in the open sky of the default bridge, 3 units long.
BEAM = (300, 150, 375, 150)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print('FAIL: ' + message)
    return condition


def open_game(page, url, timeout=120):
    page.navigate(url)
    page.wait_for('window.vartok && (window.vartok.ready || window.vartok.exited)', timeout,
                  'the game started')
    page.locate_canvas()


def mode(page):
    return page.evaluate('window.vartok.mode')


def wait_mode(page, wanted, timeout=10):
    page.wait_for('window.vartok.mode === %r' % wanted, timeout, 'mode %s' % wanted)


def kept_bridge_across_visits(page, server):
    open_game(page, server.url('index.html'))
    check(page.read_file('data/recovery.brg') is None, 'a fresh profile has a kept bridge')
    page.drag(*BEAM)
    time.sleep(0.3)
    page.reload()  # leaving the page
    page.wait_for('window.vartok && window.vartok.ready', 120, 'the game started again')
    page.locate_canvas()
    kept = page.read_file('data/recovery.brg')
    if not check(kept is not None, 'leaving the page kept no data/recovery.brg'):
        return
    check(page.read_file('/vartok-kept/recovery.brg') == kept, 'the kept bridge is not in the kept folder')
    syncs = page.evaluate('window.vartok.syncs')
    page.key('b')
    page.wait_for('window.vartok.syncs > %d' % syncs, 20, 'the brought-back bridge\'s removal written')
    check(page.read_file('data/recovery.brg') is None, 'b left data/recovery.brg')
    syncs = page.evaluate('window.vartok.syncs')
    page.key('2', shift=True)
    page.wait_for('window.vartok.syncs > %d' % syncs, 20, 'slot 2 written to IndexedDB')
    check(page.read_file('data/save2.brg') == kept, 'b did not bring back the bridge that was kept')
    page.reload()
    page.wait_for('window.vartok && window.vartok.ready', 120, 'the game started a third time')
    check(page.read_file('data/recovery.brg') is None, 'the bridge brought back is kept again')
    check(page.read_file('data/save2.brg') == kept, 'slot 2 is not the same after a reload')


def progress_across_visits(page, server):
    """A file the game makes where there was none (the progress, once a level
    is won) goes into IndexedDB too."""
    with open(os.path.join(SOURCE, LEVEL_SOLUTION), 'rb') as f:
        solution = f.read()
    open_game(page, server.url('index.html'))
    check(page.read_file('data/progress.txt') is None, 'a fresh profile has progress')
    syncs = page.evaluate('window.vartok.syncs')
    # The stored solution of the first level, put into slot 4 as a save would.
    page.evaluate('FS.writeFile("data/save4.brg", %s)' % json.dumps(solution.decode('ascii')))
    page.wait_for('window.vartok.syncs > %d' % syncs, 20, 'slot 4 written to IndexedDB')
    page.key('l')
    page.key('Return')  # the first level
    time.sleep(0.3)
    page.key('4')
    time.sleep(0.3)
    syncs = page.evaluate('window.vartok.syncs')
    page.key('t')
    wait_mode(page, 'train')
    wait_mode(page, 'simulation', 120)  # the train has left the bridge: the level is won
    page.wait_for('window.vartok.syncs > %d' % syncs, 20, 'the progress written to IndexedDB')
    progress = page.read_file('data/progress.txt')
    if not check(progress is not None and b'01-first-steps' in progress,
                 'winning the first level kept no progress: %r' % progress):
        return
    page.reload()
    page.wait_for('window.vartok && window.vartok.ready', 120, 'the game started again')
    check(page.read_file('data/progress.txt') == progress, 'the progress is not the same after a reload')
    check(page.read_file('data/save4.brg') == solution, 'slot 4 is not the same after a reload')


def escape_returns_to_the_editor(page, server):
    open_game(page, server.url('index.html?arg=-b&arg=' + TRUSS))
    page.move(790, 590)
    page.key('s')
    wait_mode(page, 'simulation')
    page.key('Escape')
    wait_mode(page, 'editor')
    page.key('t')
    wait_mode(page, 'train')
    time.sleep(0.5)
    page.key('Escape')
    wait_mode(page, 'editor')
    check(not page.evaluate('window.vartok.exited'), 'Escape ended the game')
    page.key('l')  # the level list, which takes every other key
    time.sleep(0.2)
    page.key('s')
    time.sleep(0.3)
    check(mode(page) == 'editor', 's reached the game through the open level list')
    page.key('Escape')
    time.sleep(0.2)
    page.key('s')
    wait_mode(page, 'simulation')


def the_address(page, server):
    open_game(page, server.url('index.html?arg=-b&arg=%s&VARTOK_SEED=5&VARTOK_STATE_FILE=data/save3.brg'
                               '&VARTOK_STATE_FILE=/data/save3.brg' % TRUSS))
    check(page.evaluate('ENV.VARTOK_SEED') == '5', 'VARTOK_SEED did not reach the environment')
    check(page.evaluate('ENV.VARTOK_STATE_FILE') is None, 'a state file outside /tmp was taken')
    page.key('s')
    wait_mode(page, 'simulation')
    time.sleep(0.5)
    page.key('s')
    wait_mode(page, 'editor')
    check(page.read_file('data/save3.brg') is None, 'the run wrote its state into a slot')

    open_game(page, server.url('index.html?arg=--no-such-option'))
    page.wait_for('window.vartok.exited', 30, 'the game ended')
    check(page.evaluate('window.vartok.status') == 1, 'an unknown option did not end with status 1')
    check(not page.evaluate('window.vartok.ready'), 'a game that ended at start-up says it is ready')
    check(any('Usage:' in line for line in page.console()), 'an unknown option printed no usage')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--site', default=os.path.join(SOURCE, 'build-web', 'site'))
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, 'vartok.js')):
        print('no page in %s: make web builds it' % args.site)
        return 1
    server = devtools.SiteServer(args.site)
    browser = devtools.Browser(*VIEWPORT)
    try:
        for case in (kept_bridge_across_visits, progress_across_visits, escape_returns_to_the_editor,
                     the_address):
            page = browser.new_page(*VIEWPORT)
            try:
                case(page, server)
            except devtools.DevToolsError as error:
                check(False, '%s: %s' % (case.__name__, error))
    finally:
        browser.close()
        server.close()
    print('page keeps: %s' % ('all held' if not failures else '%d failed' % len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
