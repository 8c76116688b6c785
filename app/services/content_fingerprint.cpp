/*
 * Feeds content through add, which chains one hash per full block with mix and keeps the remainder
 * in pending_, while result folds in that unfinished tail.
 */
#include "services/content_fingerprint.h"

#include <QHash>

#include <algorithm>

void ContentFingerprint::add(QByteArrayView data)
{
    size_ += data.size();
    while (!data.isEmpty()) {
        // Hashing straight from the caller's data is allowed only while nothing is pending, or
        // bytes would be mixed out of order. A first piece of 2.5 MiB gives two direct blocks and
        // leaves 0.5 MiB pending.
        if (pending_.isEmpty() && data.size() >= kBlockSize) {
            mix(data.first(kBlockSize));
            data = data.sliced(kBlockSize);
            continue;
        }
        const qsizetype take = std::min(kBlockSize - pending_.size(), data.size());
        pending_.append(data.first(take));
        data = data.sliced(take);
        if (pending_.size() == kBlockSize) {
            mix(pending_);
            pending_.resize(0);
        }
    }
}

ContentFingerprint::Value ContentFingerprint::result() const
{
    std::size_t hash = hash_;
    if (!pending_.isEmpty()) {
        hash = (hash ^ qHash(QByteArrayView(pending_))) * 0x100000001b3ULL;
    }
    return Value{size_, hash};
}

ContentFingerprint::Value ContentFingerprint::of(QByteArrayView data)
{
    ContentFingerprint fingerprint;
    fingerprint.add(data);
    return fingerprint.result();
}

void ContentFingerprint::mix(QByteArrayView block)
{
    hash_ = (hash_ ^ qHash(block)) * 0x100000001b3ULL;
}
