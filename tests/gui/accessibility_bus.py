#!/usr/bin/env python3
"""An assistive tool in miniature: finds a list by its accessible name on the
desktop's accessibility bus, reads it and ticks one row's check box through the
cell's "Toggle" action, the way a screen reader's user would.

Started by the window test that shows the list, while that test keeps its event
loop turning. Prints what it read; exit status 0 when everything matched.
"""
import argparse
import sys
import time

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
TABLE = "org.a11y.atspi.Table"
ACTION = "org.a11y.atspi.Action"
PROPERTIES = "org.freedesktop.DBus.Properties"
STATE_CHECKED = 4  # AtspiStateType
ROOT = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")


class Bus:
    def __init__(self):
        session = dbus.SessionBus()
        address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
        self.bus = dbus.bus.BusConnection(address)

    def node(self, ref):
        return self.bus.get_object(str(ref[0]), str(ref[1]), introspect=False)

    def name(self, ref):
        return str(self.node(ref).Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))

    def role(self, ref):
        return str(self.node(ref).GetRoleName(dbus_interface=ACCESSIBLE))

    def children(self, ref):
        return list(self.node(ref).GetChildren(dbus_interface=ACCESSIBLE))

    def checked(self, ref):
        words = self.node(ref).GetState(dbus_interface=ACCESSIBLE)
        return bool(int(words[0]) & (1 << STATE_CHECKED))

    def find(self, ref, name, depth=0):
        # A list's own cells are not walked: the list is found by its name above them.
        if depth > 40:
            return None
        try:
            if self.name(ref) == name:
                return ref
            if self.role(ref) in ("tree", "table", "list"):
                return None
            for child in self.children(ref):
                found = self.find(child, name, depth + 1)
                if found:
                    return found
        except dbus.DBusException:
            pass
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", required=True, help="the list's accessible name")
    parser.add_argument("--rows", type=int, required=True)
    parser.add_argument("--cell", nargs=3, metavar=("ROW", "COLUMN", "TEXT"), required=True)
    parser.add_argument("--tick", type=int, required=True, help="the row whose box is ticked")
    parser.add_argument("--wait", type=float, default=30.0)
    args = parser.parse_args()

    bus = Bus()
    found = None
    deadline = time.monotonic() + args.wait
    while found is None and time.monotonic() < deadline:
        for app in bus.children(ROOT):
            found = bus.find(app, args.list)
            if found:
                break
        if found is None:
            time.sleep(0.3)
    if found is None:
        print(f"no object named {args.list!r} on the accessibility bus")
        return 1

    problems = []

    def expect(what, seen, wanted):
        print(f"{what}: {seen!r}")
        if seen != wanted:
            problems.append(f"{what}: {seen!r}, expected {wanted!r}")

    table = bus.node(found)
    expect("role", bus.role(found), "tree")
    expect("rows", int(table.Get(TABLE, "NRows", dbus_interface=PROPERTIES)), args.rows)
    row, column, text = int(args.cell[0]), int(args.cell[1]), args.cell[2]
    cell = table.GetAccessibleAt(row, column, dbus_interface=TABLE)
    expect(f"cell {row},{column}", bus.name(cell), text)

    box = table.GetAccessibleAt(args.tick, 0, dbus_interface=TABLE)
    actions = [(str(a[0]), str(a[2])) for a in bus.node(box).GetActions(dbus_interface=ACTION)]
    expect("actions of the box", actions, [("Toggle", "Space")])
    expect("ticked before", bus.checked(box), False)
    bus.node(box).DoAction(0, dbus_interface=ACTION)
    expect("ticked after Toggle", bus.checked(box), True)
    # The cells a tool holds outlive the change they caused.
    expect(f"cell {row},{column} after Toggle", bus.name(cell), text)

    for problem in problems:
        print("MISMATCH " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
