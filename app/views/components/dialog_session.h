#pragma once

#include "views/components/signal_or_gone.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>
#include <type_traits>

// The one way a dialog of ours is shown and waited for. `dialog` (new, owned by its parent) opens
// window-modal without blocking the event loop; the coroutine resumes once it is finished or gone
// (its parent destroyed first), and the dialog is deleted afterwards.
//
//   co_await showDialog(dialog)            true when it was accepted
//   co_await takeFromDialog(dialog, take)  what `take` reads from the dialog when it was accepted,
//                                          else an empty value of that type (an empty optional)
template <typename Dialog, typename Take>
QCoro::Task<std::remove_cvref_t<std::invoke_result_t<Take&, Dialog&>>> takeFromDialog(Dialog* dialog, Take take)
{
    using Result = std::remove_cvref_t<std::invoke_result_t<Take&, Dialog&>>;
    QPointer<Dialog> open(dialog);
    dialog->open();
    const std::optional<int> finished = co_await SignalOrGone<QDialog, int>(dialog, &QDialog::finished);
    Result result{};
    if (open) {
        if (finished.value_or(QDialog::Rejected) == QDialog::Accepted) {
            result = take(*open);
        }
        open->deleteLater();
    }
    co_return result;
}

inline QCoro::Task<bool> showDialog(QDialog* dialog)
{
    const auto accepted = [](QDialog&) {
        return true;
    };
    co_return co_await takeFromDialog(dialog, accepted);
}
