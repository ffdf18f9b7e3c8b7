#!/usr/bin/env python3
"""Writes the main form (template 139) as res/KestrelForm.ui and its control
ids as res/FormControls.h.

The form is laid out in dialog units, like the sampler editor's original
template: every geometry in the .ui file is in dialog units (x: quarters of
the average character width, y: eighths of the character height), and the
form converts them to pixels for the font it runs with. Edit the tables here
and run the script again; the two outputs are committed.

    python3 res/layout/make_form.py
"""
import os
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.dirname(HERE)

EDIT_H = 14
SPIN_W = 11
CHECK_H = 10
LABEL_H = 8


class Node:
    def __init__(self, cls, name, rect, text=None, cid=None, props=None):
        self.cls = cls
        self.name = name
        self.rect = rect  # absolute dialog units (x, y, w, h)
        self.text = text
        self.cid = cid
        self.props = props or []
        self.children = []


ids = []  # (symbol, id, comment)
names = set()


def add_id(sym, cid, comment):
    assert sym not in names, sym
    assert all(c != cid for _, c, _ in ids), (sym, cid)
    names.add(sym)
    ids.append((sym, cid, comment))


class Box:
    def __init__(self, parent, title, rect, name, help=None):
        props = [("whatsThis", "string", escape(help))] if help else None
        self.node = Node("QGroupBox", name, rect, text=title, props=props)
        if parent is not None:
            parent.node.children.append(self.node)

    def add(self, node):
        self.node.children.append(node)
        return node

    # An edit with a spin button over its right end and a label to its right.
    def spin_edit(self, cid, sym, spin_id, x, y, label, ew=33, lw=60, readonly=False):
        self.edit(cid, sym, x, y, label, ew, lw, spin_id=spin_id, readonly=readonly)

    def edit(self, cid, sym, x, y, label, ew=37, lw=60, spin_id=None, readonly=False):
        add_id(sym, cid, label)
        props = []
        if readonly:
            props.append(("readOnly", "bool", "true"))
        self.add(Node("QLineEdit", sym, (x, y, ew, EDIT_H), cid=cid, props=props))
        if spin_id is not None:
            spin_sym = sym + "_SPIN"
            add_id(spin_sym, spin_id, "spin button of " + label)
            self.add(Node("CSpinButton", spin_sym, (x + ew - SPIN_W, y, SPIN_W, EDIT_H), cid=spin_id,
                          props=[("buddyId", "number", str(cid), False)]))
        self.label(label, x + ew + 2, y + 3, lw, buddy=sym)

    def label(self, text, x, y, w, buddy=None, name=None):
        if name is None:
            name = "label_" + (buddy if buddy else "".join(ch for ch in text if ch.isalnum()))
        props = []
        if buddy:
            props.append(("buddy", "cstring", buddy))
        self.add(Node("QLabel", name, (x, y, w, LABEL_H), text=text, props=props))

    def check(self, cid, sym, x, y, w, text):
        add_id(sym, cid, text)
        self.add(Node("QCheckBox", sym, (x, y, w, CHECK_H), text=text, cid=cid))

    def radio(self, cid, sym, x, y, w, text):
        add_id(sym, cid, text)
        # Every radio button on this form is a group of its own: the form keeps
        # partners consistent itself.
        self.add(Node("CRadioButton", sym, (x, y, w, CHECK_H), text=text, cid=cid,
                      props=[("autoExclusive", "bool", "false")]))

    def button(self, cid, sym, x, y, w, text, enabled=True, help=None):
        add_id(sym, cid, text)
        props = [] if enabled else [("enabled", "bool", "false")]
        if help:
            props.append(("whatsThis", "string", escape(help)))
        props.append(("autoDefault", "bool", "false"))
        self.add(Node("QPushButton", sym, (x, y, w, EDIT_H), text=text, cid=cid, props=props))


# The form itself: 566 x 345 dialog units.
form = Box(None, None, (0, 0, 566, 345), "KestrelForm")
form.node.cls = "QWidget"

# ---- Configuration values -------------------------------------------------
config = Box(form, "Configuration Values", (3, 0, 560, 98), "groupConfigurationValues",
             "The sampler's global parameters, as the last Get Mirage Configuration fetched them. "
             "The number in each label is the parameter's number on the front panel.")

midi = Box(config, "MIDI", (10, 11, 81, 80), "groupMidi",
           "The sampler's MIDI channel (1 to 16) and its Omni, Thru and modulation switches.")
midi.spin_edit(1015, "IDC_CHANNEL", 1003, 15, 23, "&Channel (82)", ew=28, lw=44)
midi.check(1004, "IDC_OMNI", 16, 42, 70, "Om&ni (81)")
midi.check(1005, "IDC_THRU", 16, 56, 70, "&Thru (83)")
midi.check(1006, "IDC_MOD_ENABLE", 16, 70, 72, "Mo&d Enable (84)")

pitch = Box(config, "Pitch/Balance", (95, 11, 127, 80), "groupPitchBalance",
            "Tuning, pitch bend range, velocity sensitivity and the balance of the two halves.")
for i, (cid, sym, spin, text) in enumerate([
        (1002, "IDC_MASTER_TUNE", 1011, "Master &Tune (21)"),
        (1009, "IDC_PITCH_BENDER_RANGE", 1012, "&Pitch Bender Range (22)"),
        (1010, "IDC_VELOCITY_SENSITIVITY", 1013, "Velocity &Sensitivity (23)"),
        (1016, "IDC_UPPER_LOWER_BALANCE", 1014, "&Upper/Lower Balance (24)")]):
    pitch.spin_edit(cid, sym, spin, 99, 23 + 16 * i, text, ew=30, lw=90)

source = Box(config, "Source", (225, 11, 99, 40), "groupSource",
             "Sample memory addresses of the sampler's own copy and edit functions, 0 to 65535; "
             "each is two front-panel parameters, the high and the low byte.")
source.edit(1026, "IDC_SOURCE_START", 230, 21, "&Start (85, 86)", ew=36, lw=54)
source.edit(1027, "IDC_SOURCE_END", 230, 35, "E&nd (87, 88)", ew=36, lw=54)
config.edit(1029, "IDC_DESTINATION", 230, 55, "&Destination", ew=36, lw=54)

dbs = Box(config, "Destination Bank Select (94)", (225, 71, 100, 20), "groupDestinationBankSelect",
          "The half of the sample memory the copy functions write to.")
dbs.radio(1024, "IDC_DEST_BANK_LO", 231, 80, 32, "&Lo")
dbs.radio(1025, "IDC_DEST_BANK_HI", 270, 80, 32, "Hi")

scale = Box(config, "Scale", (327, 11, 93, 40), "groupScale", "The sampler's scale function: its first and last value.")
scale.edit(1031, "IDC_SCALE_START", 332, 21, "&Start (95)", ew=24, lw=56)
scale.edit(1032, "IDC_SCALE_END", 332, 35, "E&nd (96)", ew=24, lw=56)
config.edit(1033, "IDC_SOFTWARE_VERSION", 329, 55, "Soft&ware Version (97)", ew=20, lw=70)
config.check(1018, "IDC_PROGRAM_LINK", 330, 72, 80, "&Program Link (25)")
config.check(1028, "IDC_EXTERNAL_COMP", 330, 85, 84, "E&xternal Comp (91)")

for i, (cid, sym, spin, text) in enumerate([
        (1034, "IDC_CARTRIDGE_FILTER_FREQ", 1017, "&Cartridge Filter Freq (93)"),
        (1035, "IDC_SAMPLE_TIME_ADJUST", 1019, "Sample &Time Adjust (73)"),
        (1036, "IDC_SAMPLING_THRESHOLD", 1021, "Sampling Th&reshold (76)"),
        (1062, "IDC_INPUT_FILTER_FREQ", 1063, "I&nput Filter Freq (74)")]):
    config.spin_edit(cid, sym, spin, 428, 11 + 15 * i, text, ew=30, lw=95)
config.check(1020, "IDC_MULTISAMPLE", 428, 73, 64, "M&ultisample (77)")
config.check(1030, "IDC_BAUD_RATE", 428, 85, 64, "&Baud Rate (92)")

micline = Box(config, "Mic/Line (75)", (494, 73, 60, 21), "groupMicLine",
              "The sampling input: microphone or line level.")
micline.radio(1022, "IDC_MIC", 499, 82, 25, "Mi&c")
micline.radio(1023, "IDC_LINE", 526, 82, 27, "&Line")

# ---- The strip between the two halves --------------------------------------
form.label("Select", 10, 102, 22, name="label_Select")
form.radio(1046, "IDC_SELECT_HI", 34, 101, 26, "Hi")
form.radio(1047, "IDC_SELECT_LO", 61, 101, 26, "&Lo")
form.label("Bank", 88, 102, 22, name="label_Bank")
form.button(1040, "IDC_GET_CONFIGURATION", 122, 99, 100, "&Get Mirage Configuration",
            help="Fetches the configuration and both program banks from the sampler.")
form.button(1156, "IDC_INTERRUPT_MIDI", 228, 99, 64, "Interr&upt MIDI",
            help="Stops waiting for a reply from the sampler.")

# ---- Bank values ------------------------------------------------------------
bank = Box(form, "Bank Values", (3, 114, 560, 229), "groupBankValues",
           "One program and one wavesample of the bank chosen with Select Hi / Lo Bank, and the "
           "wave table: its page count, checksum and sample rate, and where it came from.")
program = Box(bank, "Program Parameters", (9, 124, 547, 126), "groupProgramParameters",
              "The program chosen under For Program Parameter Block: oscillators, LFO, filter and "
              "the two envelopes.")

ppb = Box(program, "For Program Parameter Block", (14, 134, 106, 22), "groupProgramBlock",
          "Which of the bank's four programs the form shows. Nothing is sent to the sampler.")
for i, (cid, sym) in enumerate([(1064, "IDC_PROGRAM_1"), (1066, "IDC_PROGRAM_2"),
                                 (1067, "IDC_PROGRAM_3"), (1068, "IDC_PROGRAM_4")]):
    ppb.radio(cid, sym, 20 + 25 * i, 143, 22, str(i + 1))

flt = Box(program, "Filter", (13, 158, 107, 56), "groupFilter")
flt.spin_edit(1095, "IDC_CUTOFF_FREQ", 1096, 17, 168, "&Cutoff Freq (36)", ew=30, lw=66)
flt.spin_edit(1097, "IDC_RESONANCE", 1098, 17, 183, "&Resonance (37)", ew=30, lw=66)
flt.spin_edit(1099, "IDC_KYBD_TRACKING", 1100, 17, 198, "&Kybd Tracking (38)", ew=30, lw=66)
program.spin_edit(1079, "IDC_INITIAL_WAVESAMPLE", 1082, 14, 219, "Initial &Wavesample (27)", ew=24, lw=80)

osc = Box(program, "Osc", (124, 134, 104, 69), "groupOsc")
osc.check(1145, "IDC_MIX_SWITCH", 129, 144, 42, "Mi&x (28)")
osc.check(1146, "IDC_MONO", 174, 144, 50, "Mo&no (29)")
osc.spin_edit(1089, "IDC_DETUNE", 1090, 129, 156, "&Detune (33)", ew=30, lw=63)
osc.spin_edit(1091, "IDC_MIX", 1092, 129, 171, "Mi&x (34)", ew=30, lw=63)
osc.spin_edit(1093, "IDC_MIX_VEL_SENS", 1094, 129, 186, "Mix Vel &Sens (35)", ew=30, lw=63)

lfo = Box(program, "LFO", (123, 205, 105, 41), "groupLfo")
lfo.spin_edit(1083, "IDC_LFO_FREQUENCY", 1086, 128, 215, "F&requency (31)", ew=30, lw=63)
lfo.spin_edit(1087, "IDC_LFO_DEPTH", 1088, 128, 230, "&Depth (32)", ew=30, lw=63)


def envelope(box, left, first_id, number, prefix):
    names_ = ["A", "P", "D", "S", "R", "Av", "Pv", "Dk", "Sv", "Rv"]
    for i, n in enumerate(names_):
        cid = first_id + 2 * i
        column, row = divmod(i, 5)
        x = left + 5 + column * 74
        y = 144 + 15 * row
        # The velocity values share their letter with the rate beside them.
        mnemonic = "D&k" if n == "Dk" else "&" + n
        box.spin_edit(cid, "IDC_%s_%s" % (prefix, n.upper()), cid + 1, x, y,
                      "%s (%d)" % (mnemonic, number + i), ew=30, lw=38)


amp = Box(program, "Amplitude Envelope", (231, 134, 151, 87), "groupAmplitudeEnvelope")
envelope(amp, 231, 1121, 50, "AMP_ENV")
fenv = Box(program, "Filter Envelope", (386, 134, 151, 87), "groupFilterEnvelope")
envelope(fenv, 386, 1101, 40, "FILTER_ENV")

wave = Box(bank, "Wave Table Values", (10, 253, 546, 66), "groupWaveTableValues",
           "The wavesample chosen under For Wave Table Block: its tuning, sample and loop ranges "
           "in pages of 256 samples, filter and amplitude.")
wtb = Box(wave, "For Wave Table Block", (15, 262, 190, 22), "groupWaveTableBlock",
          "Which of the bank's eight wavesamples the form shows, and which one Get Wave Table "
          "fetches.")
for i, (cid, sym) in enumerate([(1065, "IDC_WAVESAMPLE_1"), (1069, "IDC_WAVESAMPLE_2"),
                                 (1070, "IDC_WAVESAMPLE_3"), (1071, "IDC_WAVESAMPLE_4"),
                                 (1072, "IDC_WAVESAMPLE_5"), (1073, "IDC_WAVESAMPLE_6"),
                                 (1074, "IDC_WAVESAMPLE_7"), (1075, "IDC_WAVESAMPLE_8")]):
    wtb.radio(cid, sym, 20 + 23 * i, 271, 21, "&%d" % (i + 1))

wave.spin_edit(1058, "IDC_RELATIVE_AMPLITUDE", 1059, 19, 288, "Relative &Amplitude", ew=30, lw=70)
wave.spin_edit(1060, "IDC_TOP_KEY", 1061, 19, 303, "&Top Key", ew=30, lw=40)

tune = Box(wave, "Tune", (207, 262, 70, 41), "groupTune")
tune.spin_edit(1037, "IDC_COARSE_TUNE", 1038, 211, 272, "&Coarse", ew=30, lw=30)
tune.spin_edit(1039, "IDC_FINE_TUNE", 1041, 211, 287, "Fi&ne", ew=30, lw=30)

wsm = Box(wave, "Wavesample", (281, 262, 70, 41), "groupWavesample")
wsm.spin_edit(1042, "IDC_WAVESAMPLE_START", 1043, 285, 272, "&Start", ew=30, lw=30)
wsm.spin_edit(1044, "IDC_WAVESAMPLE_END", 1045, 285, 287, "E&nd", ew=30, lw=30)

ffq = Box(wave, "Filter Freq", (355, 262, 77, 41), "groupFilterFreq")
ffq.spin_edit(1054, "IDC_FILTER_FREQ_RELATIVE", 1055, 359, 272, "&Relative", ew=30, lw=38)
ffq.spin_edit(1056, "IDC_FILTER_FREQ_MAXIMUM", 1057, 359, 287, "M&aximum", ew=30, lw=38)
wave.check(1147, "IDC_LOOP_SWITCH", 359, 306, 62, "&Loop (65)")

loop = Box(wave, "Loop", (436, 262, 76, 55), "groupLoop")
loop.spin_edit(1048, "IDC_LOOP_START", 1049, 440, 272, "&Start", ew=30, lw=38)
loop.spin_edit(1050, "IDC_LOOP_END", 1051, 440, 287, "E&nd", ew=30, lw=38)
loop.spin_edit(1052, "IDC_LOOP_END_FINE", 1053, 440, 302, "En&d Fine", ew=30, lw=38)

# Wave-table state along the bottom edge.
bank.edit(1148, "IDC_PAGE_COUNT", 15, 325, "&Page Count", ew=24, lw=42, readonly=True)
bank.edit(1149, "IDC_CHECKSUM", 84, 325, "&Checksum", ew=24, lw=38, readonly=True)
bank.edit(1150, "IDC_SAMPLE_RATE", 149, 325, "&Sample Rate", ew=36, lw=46, readonly=True)
bank.edit(1151, "IDC_FROM", 234, 325, "F&rom", ew=44, lw=22, readonly=True)
bank.button(1076, "IDC_GET_WAVE_TABLE", 330, 325, 74, "Get &Wave Table",
            help="Fetches the sample memory of the chosen bank and wavesample.")
bank.button(1077, "IDC_SEND_WAVE_TABLE", 410, 325, 78, "Se&nd Wave Table", enabled=False,
            help="Sends the wave table (from the sampler or a WAV file) to the sampler.")


# ---- Output -----------------------------------------------------------------
def write_node(out, node, parent_rect, depth):
    ind = "  " * depth
    x, y, w, h = node.rect
    px, py = parent_rect[0], parent_rect[1]
    out.append('%s<widget class="%s" name="%s">' % (ind, node.cls, node.name))
    out.append('%s <property name="geometry">' % ind)
    out.append('%s  <rect><x>%d</x><y>%d</y><width>%d</width><height>%d</height></rect>'
               % (ind, x - px, y - py, w, h))
    out.append('%s </property>' % ind)
    if node.text is not None:
        prop = "title" if node.cls == "QGroupBox" else "text"
        out.append('%s <property name="%s"><string>%s</string></property>'
                   % (ind, prop, escape(node.text)))
    if node.cid is not None:
        out.append('%s <property name="controlId" stdset="0"><number>%d</number></property>'
                   % (ind, node.cid))
    for p in node.props:
        name, kind, value = p[0], p[1], p[2]
        stdset = len(p) > 3 and not p[3]
        out.append('%s <property name="%s"%s><%s>%s</%s></property>'
                   % (ind, name, ' stdset="0"' if stdset else "", kind, value, kind))
    for c in node.children:
        write_node(out, c, node.rect, depth + 1)
    out.append('%s</widget>' % ind)


# Mnemonics: Alt and the underlined character moves to a control (Qt cycles
# through controls that share one). Every label of an edit, check box, button
# and radio button has one, never a letter of the menu bar's mnemonics (File,
# Edit, View, Midi, Input Device, Output Device, Help), which Alt must keep
# opening. Left without: "Hi", whose letters both belong to the menu bar, and
# the program buttons 1 to 4, so that Alt+1 to Alt+8 pick a wavesample.
MENU_BAR_KEYS = set("FEVMIOH")
WITHOUT_MNEMONIC = {"IDC_DEST_BANK_HI", "IDC_SELECT_HI", "IDC_PROGRAM_1", "IDC_PROGRAM_2",
                    "IDC_PROGRAM_3", "IDC_PROGRAM_4"}


def mnemonic(text):
    marks = [i for i, ch in enumerate(text) if ch == "&" and (i == 0 or text[i - 1] != "&")]
    assert len(marks) <= 1, text
    return text[marks[0] + 1].upper() if marks else None


def check_mnemonics(node):
    for c in node.children:
        named = c.cls == "QLabel" and any(p[0] == "buddy" for p in c.props)
        if named or c.cls in ("QCheckBox", "QPushButton", "CRadioButton"):
            key = mnemonic(c.text)
            if c.name in WITHOUT_MNEMONIC:
                assert key is None, c.name
            else:
                assert key is not None, (c.name, c.text)
                assert key not in MENU_BAR_KEYS, (c.name, c.text)
        check_mnemonics(c)


check_mnemonics(form.node)


def check_inside(node):
    x, y, w, h = node.rect
    for c in node.children:
        cx, cy, cw, ch = c.rect
        assert x <= cx and y <= cy and cx + cw <= x + w and cy + ch <= y + h, (node.name, c.name)
        check_inside(c)


check_inside(form.node)

out = ['<?xml version="1.0" encoding="UTF-8"?>',
       '<ui version="4.0">',
       ' <author>Kestrel</author>',
       ' <comment>Template 139, the main form. Geometry is in dialog units; the form scales it to '
       'its font. Written by res/layout/make_form.py.</comment>',
       ' <class>KestrelForm</class>']
top = form.node
out.append(' <widget class="QWidget" name="KestrelForm">')
out.append('  <property name="geometry"><rect><x>0</x><y>0</y><width>%d</width><height>%d</height>'
           '</rect></property>' % (top.rect[2], top.rect[3]))
for c in top.children:
    write_node(out, c, top.rect, 2)
out.append(' </widget>')
out.append(' <customwidgets>')
out.append('  <customwidget><class>CSpinButton</class><extends>QWidget</extends>'
           '<header>ui/CSpinButton.h</header></customwidget>')
out.append('  <customwidget><class>CRadioButton</class><extends>QRadioButton</extends>'
           '<header>ui/CRadioButton.h</header></customwidget>')
out.append(' </customwidgets>')
out.append(' <resources/>')
out.append(' <connections/>')
out.append('</ui>')
with open(os.path.join(RES, "KestrelForm.ui"), "w") as f:
    f.write("\n".join(out) + "\n")

hdr = ["#pragma once",
       "// Control ids of the main form (template 139). Written by res/layout/make_form.py",
       "// together with KestrelForm.ui, where each control carries its id as the",
       "// property \"controlId\" and its symbol as its object name.",
       ""]
for sym, cid, comment in sorted(ids, key=lambda t: t[1]):
    hdr.append("constexpr int %-28s = %d; // %s" % (sym, cid, comment.replace("&", "")))
with open(os.path.join(RES, "FormControls.h"), "w") as f:
    f.write("\n".join(hdr) + "\n")
print("%d controls" % len(ids))
