#!/usr/bin/env python3
"""Checks the folder layers of src/ and app/.

1. No file includes a header from a folder of a higher layer than its own.
2. Each library declares exactly the project libraries it includes from
   (the DEPS of qv_core_module in src/CMakeLists.txt, the link lines of qv_gui,
   qv_store_gui, qv_app and qv_app_stores).
3. No source file under src/ is longer than MAX_LINES lines: a file that
   grows past it is split by what it holds.

Exit status 0 when all hold; otherwise every offence is printed.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))

# Lowest layer first; folders of one layer may not include each other either
# unless listed in ALLOWED_SIDEWAYS.
LAYERS = [
    ['platform'],
    ['appfiles', 'web', 'json', 'script', 'keywords', 'history'],
    ['sessions', 'launcher'],
    ['pinduoduo/upload', 'pinduoduo/store', 'weidian'],
    ['gui'],
    ['gui/stores'],
    ['app', 'app/stores'],
]
LIBRARY = {
    'platform': 'qv_platform', 'appfiles': 'qv_appfiles', 'web': 'qv_web', 'json': 'qv_json',
    'script': 'qv_script', 'keywords': 'qv_keywords', 'history': 'qv_history', 'sessions': 'qv_sessions',
    'launcher': 'qv_launcher', 'pinduoduo/upload': 'qv_pdd_upload', 'pinduoduo/store': 'qv_pdd_store',
    'weidian': 'qv_weidian', 'gui': 'qv_gui', 'gui/stores': 'qv_store_gui', 'app': 'qv_app',
    'app/stores': 'qv_app_stores',
}
# The store windows and their browser: the one window library that links the
# browser engine, kept out of the launcher's program.
STORE_GUI = {'browser', 'pinduoduo', 'weidian'}
# The goods store is read by the upload (reconciling a submission whose answer
# was lost looks the product up in the store's goods list).
ALLOWED_SIDEWAYS = {('pinduoduo/upload', 'pinduoduo/store')}


def folder_of(rel):
    parts = rel.split('/')
    if parts[0] == 'pinduoduo' and len(parts) > 2:
        return 'pinduoduo/' + parts[1]
    if parts[0] == 'gui' and len(parts) > 2 and parts[1] in STORE_GUI:
        return 'gui/stores'
    return parts[0]


def layer_of(folder):
    for i, names in enumerate(LAYERS):
        if folder in names:
            return i
    return None


def project_includes(path):
    with open(path, encoding='utf-8') as f:
        return re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.M)


MAX_LINES = 600


def scan():
    uses = {}
    problems = []
    for base, prefix in (('src', ''), ('app', 'app/')):
        top = os.path.join(ROOT, base)
        for dirpath, _, files in os.walk(top):
            for name in files:
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(dirpath, name)
                rel = prefix + os.path.relpath(path, top).replace(os.sep, '/')
                if not prefix:
                    with open(path, encoding='utf-8') as f:
                        lines = sum(1 for _ in f)
                    if lines > MAX_LINES:
                        problems.append(f'src/{rel}: {lines} lines, more than {MAX_LINES}')
                if prefix:
                    me = 'app/stores' if rel.startswith('app/stores/') else 'app'
                else:
                    me = folder_of(rel)
                uses.setdefault(me, set())
                for inc in project_includes(path):
                    if '/' not in inc:
                        continue  # a header of the file's own folder (app/)
                    other = folder_of(inc)
                    if other == me or layer_of(other) is None:
                        continue
                    uses[me].add(other)
                    mine, theirs = layer_of(me), layer_of(other)
                    if theirs > mine or (theirs == mine and (me, other) not in ALLOWED_SIDEWAYS):
                        problems.append(f'{rel}: includes "{inc}" from a layer not below its own')
    return uses, problems


def declared():
    text = open(os.path.join(ROOT, 'src', 'CMakeLists.txt'), encoding='utf-8').read()
    text += open(os.path.join(ROOT, 'app', 'CMakeLists.txt'), encoding='utf-8').read()
    decl = {}
    for m in re.finditer(r'qv_core_module\((\w+)\s+([\w/]+)\s+DEPS([^)]*)\)', text):
        decl[m.group(2)] = set(re.findall(r'\bqv_\w+', m.group(3)))
    for folder, lib in (('gui', 'qv_gui'), ('gui/stores', 'qv_store_gui'), ('app', 'qv_app'),
                        ('app/stores', 'qv_app_stores')):
        found = set()
        for m in re.finditer(r'target_link_libraries\(%s\s+PUBLIC([^)]*)\)' % lib, text):
            found |= set(re.findall(r'\bqv_\w+', m.group(1)))
        decl[folder] = found
    return decl


def main():
    uses, problems = scan()
    decl = declared()
    for folder, used in sorted(uses.items()):
        want = {LIBRARY[u] for u in used}
        have = decl.get(folder)
        if have is None:
            problems.append(f'{folder}: no library declared')
            continue
        if want != have:
            missing = sorted(want - have)
            extra = sorted(have - want)
            problems.append(f'{LIBRARY[folder]}: declared {sorted(have)}; includes need {sorted(want)}'
                            f' (missing {missing}, not used {extra})')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
