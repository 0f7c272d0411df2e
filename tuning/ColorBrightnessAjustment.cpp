#include "tuning/ColorBrightnessAjustment.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <array>
#include <cassert>
#include <utility>
#include <mutex>

#include "platform/MessageBox.h"
#include "processing/RawUtil.h"
#include "resources/DialogBuilder.h"
#include "resources/ResourceImages.h"
#include "resources/StringTable.h"
#include "resources/UserSettings.h"
#include "tuning/TuningHost.h"

CColorBrightnessAjustment::~CColorBrightnessAjustment()
{
    // The value boxes are destroyed with the QDialog base, after this object: a box losing its
    // focus then must not reach TakeTypedValue, which uses members already gone.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        disconnect(edit, nullptr, this, nullptr);
}

CColorBrightnessAjustment::CColorBrightnessAjustment(ITuningHost* host, QWidget* parent)
    : QDialog(parent), m_pHost(host)
{
    BuildDialog(this, IDD_COLOR_BRIGHTNESS);
    m_Brightness = GetDlgItemAs<QSlider>(this, IDC_CB_BRIGHTNESS);
    m_RGain = GetDlgItemAs<QSlider>(this, IDC_CB_RED);
    m_GGain = GetDlgItemAs<QSlider>(this, IDC_CB_GREEN);
    m_BGain = GetDlgItemAs<QSlider>(this, IDC_CB_BLUE);

    // Ranges and ticks: brightness -64..64 every 8, the gains -6..6 every step.
    m_Brightness->setRange(-64, 64);
    m_Brightness->setTickInterval(8);
    for (QSlider* bar : {m_RGain, m_GGain, m_BGain}) {
        bar->setRange(-6, 6);
        bar->setTickInterval(1);
    }
    for (QSlider* bar : {m_Brightness, m_RGain, m_GGain, m_BGain}) {
        bar->setPageStep(bar == m_Brightness ? 8 : 1);
        SetPos(bar, 0);
        connect(bar, &QSlider::valueChanged, this, [this, bar] { OnHScroll(bar); });
    }
    // The step buttons: the coloured minus and plus pictures, one step of the trackbar (a tick
    // of brightness) each press, repeating while held.
    const struct {
        QSlider* bar;
        int down, up, downIcon, upIcon, valueBox;
        const char* what;
    } rows[4] = {{m_Brightness, IDC_CB_BRIGHTNESS_DOWN, IDC_CB_BRIGHTNESS_UP, 184, 183, IDC_CB_BRIGHTNESS_VALUE, "brightness"},
                 {m_RGain, IDC_CB_RED_DOWN, IDC_CB_RED_UP, 188, 187, IDC_CB_RED_VALUE, "red"},
                 {m_GGain, IDC_CB_GREEN_DOWN, IDC_CB_GREEN_UP, 186, 185, IDC_CB_GREEN_VALUE, "green"},
                 {m_BGain, IDC_CB_BLUE_DOWN, IDC_CB_BLUE_UP, 182, 181, IDC_CB_BLUE_VALUE, "blue"}};
    for (const auto& row : rows) {
        QSlider* bar = row.bar;
        for (int id : {row.down, row.up}) {
            auto* button = GetDlgItemAs<QPushButton>(this, id);
            if (!button)
                continue;
            const bool up = id == row.up;
            button->setIcon(LoadIconResource(up ? row.upIcon : row.downIcon));
            button->setIconSize(QSize(16, 16));
            button->setText(QString());
            button->setAutoDefault(false);
            button->setAutoRepeat(true);
            const QString tip = QString(up ? "More %1" : "Less %1").arg(row.what);
            button->setToolTip(tip);
            button->setAccessibleName(tip);
            connect(button, &QPushButton::clicked, this, [bar, up] {
                if (bar->isEnabled())
                    bar->setValue(bar->value() + (up ? 1 : -1) * bar->pageStep());
            });
        }
        if (auto* edit = GetDlgItemAs<QLineEdit>(this, row.valueBox)) {
            edit->setToolTip(QString("The %1 step, from %2 to %3: type a value and press Enter")
                                 .arg(row.what)
                                 .arg(bar->minimum())
                                 .arg(bar->maximum()));
            connect(edit, &QLineEdit::editingFinished, this, [this, bar] { TakeTypedValue(bar); });
        }
    }
    if (auto* button = GetDlgItemAs<QPushButton>(this, IDC_CB_DEFAULT))
        connect(button, &QPushButton::clicked, this, &CColorBrightnessAjustment::OnDefault);
    if (auto* button = GetDlgItemAs<QPushButton>(this, IDC_CB_EXIT))
        connect(button, &QPushButton::clicked, this, &CColorBrightnessAjustment::OnExit);
    DoDataExchange(false);
}

void CColorBrightnessAjustment::SetPos(QSlider* bar, int position)
{
    const QSignalBlocker quiet(bar);  // a position set by the program is no user movement
    bar->setValue(position);
}

bool CColorBrightnessAjustment::DoDataExchange(bool saveAndValidate)
{
    struct Field {
        int id;
        int* member;
        int min, max;
    };
    const Field fields[4] = {{IDC_CB_BRIGHTNESS_VALUE, &m_nBrightness, -64, 64},
                             {IDC_CB_RED_VALUE, &m_nRGain, -6, 6},
                             {IDC_CB_GREEN_VALUE, &m_nGGain, -6, 6},
                             {IDC_CB_BLUE_VALUE, &m_nBGain, -6, 6}};
    for (const Field& f : fields) {
        auto* edit = GetDlgItemAs<QLineEdit>(this, f.id);
        if (!edit)
            continue;
        if (!saveAndValidate) {
            // The box shows its member's value again, which is always a good one: whatever
            // set it (a trackbar, a step button, Default), a mark of a value typed before goes.
            edit->setText(QString::number(*f.member));
            Mark(edit, false, QString());
            continue;
        }
        bool ok = false;
        const int value = edit->text().trimmed().toInt(&ok);
        if (!ok) {
            MessageBox("Enter an integer.", MB_ICONWARNING);
            return false;
        }
        *f.member = value;
        if (value < f.min || value > f.max) {
            MessageBox("Enter an integer between " + std::to_string(f.min) + " and " + std::to_string(f.max) + ".",
                       MB_ICONWARNING);
            return false;
        }
    }
    return true;
}

namespace {

int ValueBoxOf(const CColorBrightnessAjustment& dlg, const QSlider* bar)
{
    return bar == dlg.m_Brightness ? IDC_CB_BRIGHTNESS_VALUE
           : bar == dlg.m_RGain    ? IDC_CB_RED_VALUE
           : bar == dlg.m_GGain    ? IDC_CB_GREEN_VALUE
                                   : IDC_CB_BLUE_VALUE;
}

const char* const BadValueProperty = "badValue";

}  // namespace

void CColorBrightnessAjustment::Mark(QLineEdit* edit, bool bad, const QString& why)
{
    if (edit->property(BadValueProperty).toBool() == bad)
        return;
    edit->setProperty(BadValueProperty, bad);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, bad ? QColor(255, 205, 205) : palette().color(QPalette::Base));
    edit->setPalette(p);
    if (bad) {
        edit->setProperty("plainToolTip", edit->toolTip());
        edit->setToolTip(why);
    } else {
        edit->setToolTip(edit->property("plainToolTip").toString());
    }
}

bool CColorBrightnessAjustment::IsMarked(int editId) const
{
    const auto* edit = GetDlgItemAs<QLineEdit>(this, editId);
    return edit && edit->property(BadValueProperty).toBool();
}

bool CColorBrightnessAjustment::TakeTypedValue(QSlider* bar)
{
    auto* edit = GetDlgItemAs<QLineEdit>(this, ValueBoxOf(*this, bar));
    if (!edit)
        return false;
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    if (!ok || value < bar->minimum() || value > bar->maximum()) {
        Mark(edit, true,
             QString("Enter a whole number from %1 to %2.").arg(bar->minimum()).arg(bar->maximum()));
        return false;
    }
    Mark(edit, false, QString());
    if (value != bar->value())
        bar->setValue(value);  // applied as a movement of the trackbar
    else
        edit->setText(QString::number(value));
    return true;
}

void CColorBrightnessAjustment::OnHScroll(QSlider* bar)
{
    if (bar == m_Brightness) {
        m_nBrightness = bar->value();
        ApplyBrightness();
    } else {
        int& gain = bar == m_RGain ? m_nRGain : bar == m_GGain ? m_nGGain : m_nBGain;
        gain = bar->value();
        ApplyColorBalance();
    }
    if (auto* edit = GetDlgItemAs<QLineEdit>(this, ValueBoxOf(*this, bar)))
        Mark(edit, false, QString());
    DoDataExchange(false);
}

IAMVideoProcAmp* CColorBrightnessAjustment::QueryProcAmp() const
{
    IBaseFilter* source = m_pHost ? m_pHost->CaptureSource() : nullptr;
    if (!source)
        return nullptr;
    void* procAmp = nullptr;
    if (FAILED(source->QueryInterface(IID_IAMVideoProcAmp, &procAmp)))
        return nullptr;
    return static_cast<IAMVideoProcAmp*>(procAmp);
}

void CColorBrightnessAjustment::SyncFromDevice()
{
    IAMVideoProcAmp* procAmp = QueryProcAmp();
    if (!procAmp)
        return;
    LONG value = 0, flags = 0;
    const HRESULT hr = procAmp->Get(VideoProcAmp_Brightness, &value, &flags);
    procAmp->Release();
    if (FAILED(hr))
        return;
    m_nBrightness = value;
    // The gains SaveGains kept at the last run's end; anything out of range counts as 0. They reach
    // the device with the next matrix the window reads (after the first type selection).
    const QString key = QString::fromStdString(LoadStringResource(IDS_REGISTRY_KEY));
    const auto kept = [&key](const char* name) {
        const qint32 gain = ReadUserDword(key, name, 0);
        return gain >= -6 && gain <= 6 ? gain : 0;
    };
    m_nRGain = kept("RGain");
    m_nGGain = kept("GGain");
    m_nBGain = kept("BGain");
    SetPos(m_Brightness, m_nBrightness);
    SetPos(m_RGain, m_nRGain);
    SetPos(m_GGain, m_nGGain);
    SetPos(m_BGain, m_nBGain);
    m_Brightness->setEnabled(flags != VideoProcAmp_Flags_Auto);
    const bool gains = m_pHost->TuningDeviceMode() != 3 || m_pHost->TuningAltRegisterMap();
    for (QSlider* bar : {m_RGain, m_GGain, m_BGain})
        bar->setEnabled(gains);
    // A row's step buttons and value box serve while its trackbar does.
    const std::pair<QSlider*, std::array<int, 3>> rows[4] = {
        {m_Brightness, {IDC_CB_BRIGHTNESS_DOWN, IDC_CB_BRIGHTNESS_UP, IDC_CB_BRIGHTNESS_VALUE}},
        {m_RGain, {IDC_CB_RED_DOWN, IDC_CB_RED_UP, IDC_CB_RED_VALUE}},
        {m_GGain, {IDC_CB_GREEN_DOWN, IDC_CB_GREEN_UP, IDC_CB_GREEN_VALUE}},
        {m_BGain, {IDC_CB_BLUE_DOWN, IDC_CB_BLUE_UP, IDC_CB_BLUE_VALUE}}};
    for (const auto& [bar, ids] : rows)
        for (int id : ids)
            if (QWidget* control = GetDlgItem(this, id))
                control->setEnabled(bar->isEnabled());
    DoDataExchange(false);
}

void CColorBrightnessAjustment::ReadDeviceColorMatrix()
{
    if (!m_pHost)
        return;
    const bool alt = m_pHost->TuningAltRegisterMap();
    std::array<BYTE, ColorMatrixRegisterCount> bytes{};
    bool complete = true;
    for (int i = 0; i < ColorMatrixRegisterCount; ++i)
        complete = m_pHost->ReadAsic(ColorMatrixRegisters(alt)[i], &bytes[i]) && complete;
    // A read the device did not answer would make a base of stray bytes, which the next gain
    // movement would write back: the base read last stays in force instead.
    if (complete) {
        m_BaseMatrix = DecodeColorMatrix(bytes, alt);
        m_bBaseRead = true;
    }
}

void CColorBrightnessAjustment::ApplyBrightness()
{
    IAMVideoProcAmp* procAmp = QueryProcAmp();
    if (!procAmp)
        return;
    const HRESULT hr = procAmp->Set(VideoProcAmp_Brightness, m_nBrightness, VideoProcAmp_Flags_Manual);
    procAmp->Release();
    if (FAILED(hr))
        return;
    assert(m_pSettings);
    if (m_pSettings) {
        std::lock_guard<std::mutex> guard(m_pSettings->SettingsLock);
        m_pSettings->Brightness = m_nBrightness;
    }
}

void CColorBrightnessAjustment::ApplyColorBalance()
{
    // Without a base read from the device the matrix would be all zero: written, it would take
    // every colour out of the live picture, and mirrored, out of every still (black pictures).
    // The device's matrix is read now instead; a device that cannot tell it is left alone.
    if (!m_bBaseRead)
        ReadDeviceColorMatrix();
    if (!m_bBaseRead)
        return;
    const bool alt = m_pHost && m_pHost->TuningAltRegisterMap();
    m_BalancedMatrix = BalanceColorMatrix(m_BaseMatrix, m_nRGain, m_nGGain, m_nBGain, alt);
    if (m_pHost) {
        const auto bytes = EncodeColorMatrix(m_BalancedMatrix, alt);
        for (int i = 0; i < ColorMatrixRegisterCount; ++i)
            m_pHost->WriteAsic(ColorMatrixRegisters(alt)[i], bytes[i]);
        m_pHost->WriteAsic(ColorMatrixCommitRegister, 1);
    }
    assert(m_pSettings);
    if (m_pSettings) {
        std::lock_guard<std::mutex> guard(m_pSettings->SettingsLock);
        std::copy(m_BalancedMatrix.begin(), m_BalancedMatrix.end(), m_pSettings->OutputColorMatrix);
    }
}

void CColorBrightnessAjustment::SaveGains()
{
    const QString key = QString::fromStdString(LoadStringResource(IDS_REGISTRY_KEY));
    // One write per value, like the registry's; a failure is not reported.
    WriteUserDword(key, "RGain", m_nRGain);
    WriteUserDword(key, "GGain", m_nGGain);
    WriteUserDword(key, "BGain", m_nBGain);
}

void CColorBrightnessAjustment::OnDefault()
{
    m_nBrightness = m_nRGain = m_nGGain = m_nBGain = 0;
    for (QSlider* bar : {m_Brightness, m_RGain, m_GGain, m_BGain})
        SetPos(bar, 0);
    ApplyBrightness();
    ApplyColorBalance();
    DoDataExchange(false);
}

void CColorBrightnessAjustment::OnExit()
{
    SaveGains();
    OnOK();
}

void CColorBrightnessAjustment::OnOK()
{
    if (DoDataExchange(true))
        accept();
}

void CColorBrightnessAjustment::closeEvent(QCloseEvent* event)
{
    SaveGains();
    QDialog::closeEvent(event);
}

void CColorBrightnessAjustment::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // In a value box Enter takes the value typed (the box has done so) and the window stays.
        if (qobject_cast<QLineEdit*>(focusWidget()))
            return;
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);  // Esc: reject, which hides
}
