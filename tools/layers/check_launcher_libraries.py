#!/usr/bin/env python3
"""Checks that the launcher's program starts without the browser engine.

1. The libraries the dynamic loader resolves for the launcher's program (ldd:
   its NEEDED entries and theirs, all the way down) include no part of the
   browser engine (QtWebEngine); those of the store windows' program do when
   --stores-need-engine is given, so the check is seen to find the engine where
   it is.
2. A real start up to the launcher window shown (offscreen, no maker site, a
   run folder of its own) loads no part of it either, plugins included: the
   loader's own record of every library it opens (LD_DEBUG=libs) is read.

Exit status 0 when both hold; otherwise every offence is printed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ENGINE = re.compile(r'webengine', re.I)


def resolved_libraries(program):
    out = subprocess.run(['ldd', program], capture_output=True, text=True, check=True).stdout
    libs = []
    for line in out.splitlines():
        line = line.strip()
        if not line:
            continue
        libs.append(line.split()[0])
    return libs


def libraries_opened_at_start(launcher, work):
    # The program works in the folder it lives in; a folder under /tmp would
    # get the temporary-folder warning, so it lives under the build's output.
    os.makedirs(work, exist_ok=True)
    folder = tempfile.mkdtemp(prefix='launcher-libraries.', dir=work)
    try:
        home = os.path.join(folder, 'home')
        run = os.path.join(folder, 'run')
        os.makedirs(os.path.join(home, 'Desktop'))
        os.makedirs(run)
        os.chmod(home, 0o700)
        program = os.path.join(run, 'qorvalin')
        shutil.copy2(launcher, program)
        log = os.path.join(folder, 'loader')
        # The copy has no folder of its own to write in: its files go to the
        # data folder of this home.
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'), XDG_RUNTIME_DIR=home,
                   QT_QPA_PLATFORM='offscreen',
                   QORVALIN_EXIT_AFTER_SHOW='1', QORVALIN_ENDPOINTS='', LD_DEBUG='libs',
                   LD_DEBUG_OUTPUT=log)
        done = subprocess.run([program], env=env, capture_output=True, text=True, timeout=120)
        opened = []
        for name in os.listdir(folder):
            if name.startswith('loader'):
                with open(os.path.join(folder, name), errors='replace') as f:
                    opened += re.findall(r'calling init: (\S+)', f.read())
        return done, opened
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--launcher', required=True)
    parser.add_argument('--stores', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--stores-need-engine', action='store_true')
    args = parser.parse_args()
    problems = []

    for lib in resolved_libraries(args.launcher):
        if ENGINE.search(lib):
            problems.append(f'the launcher\'s program needs {lib}')
    if args.stores_need_engine and not any(ENGINE.search(lib) for lib in resolved_libraries(args.stores)):
        problems.append('the store windows\' program resolves no browser engine library: the check finds nothing')

    done, opened = libraries_opened_at_start(args.launcher, args.work)
    if 'main-window-shown-ms' not in done.stdout:
        problems.append(f'the launcher window was not shown (exit {done.returncode}): {done.stderr[-2000:]}')
    elif not any('libQt6Widgets' in lib for lib in opened):
        problems.append('the loader\'s record names no Qt library: it was not read')
    for lib in opened:
        if ENGINE.search(lib):
            problems.append(f'the launcher loaded {lib} on its way to the window')

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
