#pragma once
// Resource ids: dialog templates, menu and toolbar commands, status panes and
// strings. The numbers are the program's own and stay stable: tests, the
// settings and the device menus depend on them.

#include "res/FormControls.h"

// Templates and pictures.
constexpr int IDD_ABOUTBOX = 100;        // About box
constexpr int IDB_SPLASH = 105;          // splash picture, 520 x 317
constexpr int IDR_MAINFRAME = 128;       // menu, toolbar, accelerators, main icon, document strings
constexpr int IDR_KESTRETYPE = 129;      // document icon
constexpr int IDD_KESTREL_FORM = 139;    // main form
constexpr int IDD_TRANSFER = 140;        // transfer progress dialog
constexpr int IDD_PLAY_NOTE = 141;       // Play a Note dialog

// Strings.
constexpr int IDS_MIDI_NOT_READY = 104;  // also the id of status pane 4
constexpr int AFX_IDS_APP_TITLE = 57344; // "Kestrel"

// File menu.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_DIRECT = 57608;
constexpr int ID_FILE_PRINT_PREVIEW = 57609;
constexpr int ID_FILE_MRU_FILE1 = 57616; // 57616..57619: the recent-file entries
constexpr int ID_FILE_MRU_COUNT = 4;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_FILE_IMPORT_AUDIO = 32850; // "&Import Audio...": any audio file into the wave table
constexpr int ID_FILE_EXPORT_AUDIO = 32851; // "&Export Audio...": the wave table as 16-bit WAV

// Edit menu: Undo and Redo are the form's; the others have no handler.
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_EDIT_REDO = 57644;

// View menu.
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_VIEW_WAVEFORM = 32852; // the waveform dock
constexpr int ID_VIEW_MIDI_MONITOR = 32890; // the MIDI monitor dock

// Midi menu (1040, 1076 and 1077 are also the form's buttons).
constexpr int ID_MIDI_INTERRUPT_RECEIVING = 32775;
constexpr int ID_MIDI_PLAY_NOTE = 32778;
constexpr int ID_MIDI_SETTINGS = 32779; // "MIDI Settings...", added at MIDI start-up

// Whole sounds: disk images and system-exclusive files (File menu), backing
// up the sampler and restoring a sound (Midi menu).
constexpr int ID_FILE_NEW_IMAGE = 32870;    // "New &Disk Image"
constexpr int ID_FILE_IMPORT_SYSEX = 32871; // "I&mport System Exclusive..."
constexpr int ID_FILE_EXPORT_SYSEX = 32872; // "Expor&t System Exclusive..."
constexpr int ID_MIDI_BACKUP = 32873;       // "&Back Up Sampler..."
constexpr int ID_MIDI_RESTORE = 32874;      // "&Restore Sound..."

// Device menus: first command id of each.
constexpr int ID_MIDI_IN_DEVICE_FIRST = 101;
constexpr int ID_MIDI_OUT_DEVICE_FIRST = 201;

// Help.
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_HELP_FINDER = 57667;
constexpr int ID_CONTEXT_HELP = 57669;
constexpr int ID_HELP = 57670;
constexpr int ID_DEFAULT_HELP = 57671;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;

// Control bars and status panes.
constexpr int AFX_IDW_TOOLBAR = 0xE800;
constexpr int AFX_IDW_STATUS_BAR = 0xE801;
constexpr int ID_SEPARATOR = 0; // the message pane
constexpr int ID_INDICATOR_CAPS = 0xE700;
constexpr int ID_INDICATOR_NUM = 0xE701;
constexpr int ID_INDICATOR_SCRL = 0xE702;
constexpr int ID_INDICATOR_MIDI = IDS_MIDI_NOT_READY;

// Standard dialog buttons.
constexpr int IDOK = 1;

// Transfer progress dialog (template 140).
constexpr int IDC_INTERRUPT_TRANSFER = 1090;
constexpr int IDC_TRANSFER_PROGRESS = 1201; // bar: bytes done of bytes expected
constexpr int IDC_TRANSFER_BYTES = 1202;    // bytes done of bytes expected, or what is awaited
constexpr int IDC_TRANSFER_TIME_LEFT = 1203;
constexpr int IDC_TRANSFER_STEP = 1204;     // the step of a long job ("Upper wavesample 5 of 8")

// Play a Note dialog (template 141).
constexpr int IDC_PLAY_NOTE = 1093;
constexpr int IDC_STOP_NOTE = 1094;
constexpr int IDC_NOTE_NAME = 1152;
constexpr int IDC_OCTAVE = 1153;

// MIDI Settings dialog: the output rate, the pause after each message, and
// how wavesamples are selected.
constexpr int IDD_MIDI_SETTINGS = 142;
constexpr int IDC_MIDI_OUT_PORT_RATE = 1210; // radio: each port's own rate
constexpr int IDC_MIDI_OUT_USER_RATE = 1211; // radio: at most the rate below
constexpr int IDC_MIDI_OUT_RATE = 1212;      // bytes per second
constexpr int IDC_MIDI_OUT_PAUSE = 1213;     // milliseconds after each message
constexpr int IDC_SELECT_BY_BANK_KEYS = 1214;     // radio: wavesamples by bank key and digit
constexpr int IDC_SELECT_BY_PARAMETER_26 = 1215;  // radio: wavesamples by parameter 26
constexpr int IDC_CONFIRM_SUCCESS = 1220;    // check box: a message box for each transfer that worked
constexpr int IDC_REPLY_TIMEOUT = 1221;      // seconds without a byte before a wait for a reply ends
constexpr int IDC_VERIFY_EDITS = 1222;       // edits read back from the sampler's reports
constexpr int IDC_REPORT_TIMEOUT = 1223;     // milliseconds a value report is waited for
