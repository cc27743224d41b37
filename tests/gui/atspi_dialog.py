#!/usr/bin/env python3
"""The real dialog through the accessibility bus (AT-SPI), as a screen reader,
voice control or switch access drives it: the names it reads, the keys that
open the context menu, and the About item chosen through its Press action.

Usage: atspi_dialog.py KQ308Updater [po/<lang>.po]   (inside an X server and a
D-Bus session; atspi_dialog.sh provides both). With a catalogue, the program
runs in the environment's language (LANG) and every name is expected as that
catalogue translates it. Exit 0 passed, 1 failed, 77 skipped: the AT-SPI bus
cannot start.
"""
import ast
import os
import subprocess
import sys
import time

SKIP = 77


def read_catalogue(path):
    """msgid -> msgstr of a PO file's translated entries without context or
    plural (the oracle is the file, not the program's lookup)."""
    entries, entry, field = {}, {}, None

    def finish():
        if entry.get("msgstr") and "msgctxt" not in entry and "msgid_plural" not in entry:
            entries[entry["msgid"]] = entry["msgstr"]

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                finish()
                entry, field = {}, None
            elif line.startswith('"') and field:
                entry[field] += ast.literal_eval(line)
            elif not line.startswith("#"):
                field, _, value = line.partition(" ")
                entry[field] = ast.literal_eval(value)
        finish()
    return entries


CATALOGUE = read_catalogue(sys.argv[2]) if len(sys.argv) > 2 else {}


def T(msgid):
    return CATALOGUE.get(msgid, msgid)


def label_name(text):
    """A label's text as the control's name: no mnemonic marker, no colon."""
    name = text.replace("&", "").strip()
    return name[:-1].strip() if name.endswith((":", "\uff1a")) else name


DIALOG = T("Download 16k 0e8f/310d 8bytes")

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:
    print(f"SKIP: the AT-SPI Python bindings are missing ({error}); install python3-pyatspi")
    sys.exit(SKIP)

# Keys are typed through the registry (XTest). Keys typed under a held
# modifier go by key code, as a keyboard sends them: these are the codes of
# Xvfb's default keymap (evdev, pc105).
SHIFT_L, ALT_L, SPACE = 50, 64, 65
XK_F10, XK_ESCAPE, XK_MENU = 0xFFC7, 0xFF1B, 0xFF67

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


# Waits end at their event; this limit only catches a hang (a loaded machine
# may take seconds to start the bus, the program or a menu).
HANG = 60


def pump(predicate, timeout):
    """Runs the event loop (AT-SPI events arrive through it) until predicate()."""
    context = GLib.MainContext.default()
    end = time.monotonic() + timeout
    while True:
        while context.pending():
            context.iteration(False)
        result = predicate()
        if result or time.monotonic() > end:
            return result
        time.sleep(0.02)


def alive(accessible):
    try:
        return accessible is not None and accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # the object is gone (a closed menu is destroyed)
        return False


def find(root, predicate):
    try:
        if predicate(root):
            return root
        for child in root:
            if child is not None:
                found = find(child, predicate)
                if found:
                    return found
    except Exception:
        pass
    return None


def named(role, name):
    return lambda a: a.getRoleName() == role and a.name == name


def press_action(accessible):
    if accessible is None:
        return False
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            return action.doAction(i)
    return False


def key_binding(accessible):
    action = accessible.queryAction()
    return action.getKeyBinding(0) if action.nActions else ""


def key_sym(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def hold(keycode, down):
    pyatspi.Registry.generateKeyboardEvent(keycode, None, pyatspi.KEY_PRESS if down else pyatspi.KEY_RELEASE)


def main():
    binary = sys.argv[1]
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.childCount
    except Exception as error:
        print(f"SKIP: the AT-SPI bus cannot start ({error})")
        return SKIP

    # Listening before the program starts: Qt sends only the events it knows
    # are listened to, and learns of a listener added later asynchronously, so
    # a menu could show before it knew and never be told.
    menus = []

    def on_showing(event):
        try:
            if event.detail1 and event.source.getRoleName() == "popup menu":
                menus.append(event.source)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               KQ308_VIRTUAL_DEVICE="primary")
    program = subprocess.Popen([binary], env=env)
    try:
        return drive(program, menus)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def drive(program, menus):
    def application():
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == program.pid:
                    return app
            except Exception:
                pass
        return None

    app = pump(application, HANG)
    if not check(app is not None, "the dialog shows on the accessibility bus"):
        return 1
    dialog = pump(lambda: find(app, named("dialog", DIALOG)), HANG)
    if not check(dialog is not None, f'its window "{DIALOG}"'):
        return 1

    # Controls without text of their own carry their labels' names.
    for role, label in (("text", T("File Name:")), ("label", T("Checksum:")), ("progress bar", T("Progress:"))):
        name = label_name(label)
        control = find(dialog, named(role, name))
        if check(control is not None, f'{role} named "{name}"'):
            labelled_by = [r.getTarget(0).name for r in control.getRelationSet()
                           if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
            check(labelled_by == [label], f'  labelled by "{label}" (got {labelled_by})')

    download = find(dialog, named("push button", T("Download")))
    download.queryComponent().grabFocus()
    check(pump(lambda: download.getState().contains(pyatspi.STATE_FOCUSED), HANG), "Download has the focus")

    def open_menu(route):
        del menus[:]
        if route == "Menu key":
            key_sym(XK_MENU)
        elif route == "Shift+F10":
            hold(SHIFT_L, True)
            key_sym(XK_F10)
            hold(SHIFT_L, False)
        else:  # Alt+Space, Alt let go once the menu is up
            hold(ALT_L, True)
            hold(SPACE, True)
            hold(SPACE, False)
            pump(lambda: menus, HANG)
            hold(ALT_L, False)
            pump(lambda: False, 0.3)
        menu = pump(lambda: menus[-1] if menus else None, HANG)
        return menu if check(alive(menu), f"{route} opens the context menu") else None

    # A menu that did not open ends the run: what follows needs it, and a
    # second wait for it would outlast the test's time limit.
    for route in ("Menu key", "Alt+Space"):
        menu = open_menu(route)
        if menu is None:
            return 1
        if route == "Menu key":
            items = [(item.name, key_binding(item)) for item in menu]
            close = T("&Close").replace("&", "")
            check(items[0] == (close, "Alt+F4"), f'"{close}" with the key binding Alt+F4 (got {items[0]})')
            about = T("About Tarvik(&A)...").replace("&", "")
            check(items[-1][0] == about, f'the last item is the About item "{about}" (got {items[-1][0]})')
        key_sym(XK_ESCAPE)
        check(pump(lambda: not alive(menu), HANG), "  Escape closes it")

    menu = open_menu("Shift+F10")
    if menu is None:
        return 1
    about_name = T("About Tarvik(&A)...").replace("&", "")
    about_item = find(menu, named("menu item", about_name))
    if check(about_item is not None, "the About item"):
        check(press_action(about_item), "  its Press action reports success")
        check(pump(lambda: not alive(menu), HANG), "  the menu closes")
        about = pump(lambda: find(app, named("dialog", T("About Tarvik"))), HANG)
        if check(about is not None, f'  the About box "{T("About Tarvik")}" opens'):
            press_action(find(about, named("push button", T("OK"))))
            check(pump(lambda: not alive(about), HANG), "  its OK closes it")

    press_action(find(dialog, named("push button", T("Exit"))))
    try:
        code = program.wait(HANG)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"Exit ends the program (exit code {code})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
