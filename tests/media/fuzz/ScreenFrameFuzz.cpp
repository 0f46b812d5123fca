// Received screen frames: whatever the bytes, decoding stays inside the picture and the block.
#include "media/ScreenSender.h"

#include <QGuiApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
    // The block codec of the build's program folder, beside the test folder.
    const std::filesystem::path self = std::filesystem::absolute((*argv)[0]).parent_path();
    CScreenSender::LoadBlockCodec((self.parent_path() / "bin").string() + "/");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QImage image = [] {
        QImage i(320, 240, QImage::Format_RGB32);
        i.fill(Qt::black);
        return i;
    }();
    CScreenSender::GetFrameSize(data, size);
    CScreenSender::DecodeFrame(image, data, size);
    return 0;
}
