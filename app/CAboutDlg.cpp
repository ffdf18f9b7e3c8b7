/*
 * Builds the About dialog from its form and fixes its size.
 */
#include "app/CAboutDlg.h"

#include "ui_AboutDlg.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_pUi(std::make_unique<Ui::AboutDlg>()) {
    m_pUi->setupUi(this);
    setFixedSize(sizeHint());
}

CAboutDlg::~CAboutDlg() = default;
