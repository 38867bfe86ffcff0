/*
 * Passes camera frames to the main thread through a one-slot mailbox that the frame handler and
 * the posted task share.
 */
#include "CameraPictureFeed.h"

#include "platform/camera/CameraPreview.h"

#include <memory>
#include <mutex>
#include <vector>

namespace brimlark {

namespace {

struct Mailbox {
    std::mutex mutex;
    QImage picture;
    bool posted = false;
};

} // namespace

void feedPictures(platform::CameraSession& session, Guard guard, std::function<void(QImage)> show) {
    auto mailbox = std::make_shared<Mailbox>();
    auto shown = std::make_shared<std::function<void(QImage)>>(std::move(show));
    session.setFrameHandler([mailbox, guard, shown, pixels = std::vector<std::uint8_t>()](
                                const platform::CameraFrame& frame) mutable {
        platform::convertToBGRA(frame, pixels);
        const QImage picture(pixels.data(), frame.size.width, frame.size.height, frame.size.width * 4,
                             QImage::Format_RGB32);
        std::lock_guard lock(mailbox->mutex);
        // The QImage above only wraps `pixels`, which the next frame overwrites, so the mailbox
        // needs its own copy.
        mailbox->picture = picture.copy();
        // The task already posted takes this picture: three frames before it runs make one call of
        // show, with the third.
        if (mailbox->posted) return;
        mailbox->posted = true;
        postToMain(guard, [mailbox, shown] {
            QImage next;
            {
                std::lock_guard lock(mailbox->mutex);
                mailbox->posted = false;
                next = std::move(mailbox->picture);
            }
            // Called with the lock released, so a slow show does not hold up the frame handler.
            if (!next.isNull()) (*shown)(std::move(next));
        });
    });
}

} // namespace brimlark
