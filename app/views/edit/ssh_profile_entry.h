#pragma once

#include <QAbstractButton>
#include <QString>

// One stored profile in the SSH dialog's list: its name on one line (cut with an ellipsis) and
// "{host}:{port}" small and muted below. The profile shown in the form is checked: tinted in the
// primary colour with a border, its name bold. Clicking it asks for the profile to be loaded.
class SshProfileEntry : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kHeight = 56;

    SshProfileEntry(QString profileId, QString name, QString address, QWidget* parent = nullptr);

    const QString& profileId() const { return profileId_; }
    const QString& name() const { return name_; }
    const QString& address() const { return address_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString profileId_;
    QString name_;
    QString address_;
    bool hovered_ = false;
};
