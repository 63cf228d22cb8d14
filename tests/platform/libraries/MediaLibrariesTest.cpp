#include "platform/libraries/MediaLibraries.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "fixtures/TempDir.h"
#include "platform/display/Presenter.h"
#include "platform/display/Surface.h"
#include "platform/display/TextMask.h"
#include "platform/files/DebugLog.h"
#include "platform/libraries/FFmpegCalls.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/system/Md5.h"

namespace kd {
namespace {

// The media libraries among the objects loaded into this process now.
std::set<std::string> LoadedMediaLibraries() {
    std::set<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            for (const char* stem : {"libavutil.so", "libavcodec.so", "libswscale.so", "libSDL2", "libfreetype.so"})
                if (path.find(stem) != std::string::npos) static_cast<std::set<std::string>*>(out)->insert(stem);
            return 0;
        },
        &found);
    return found;
}

using Loaded = std::set<std::string>;

std::string TextOf(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One test, in order: ctest runs each test in a process of its own, so nothing before it loaded
// one. FreeType comes first, since libavcodec's own dependencies bring it in too.
TEST(MediaLibraries, EachIsLoadedByTheFirstCallThatNeedsIt) {
    EXPECT_EQ(LoadedMediaLibraries(), Loaded{}) << "nothing is loaded at process start";

    test::TempDir dir;
    const struct {
        const char* call;
        std::function<bool()> run;
        Loaded after;
    } steps[] = {
        {"a text mask",
         [] {
             platform::TextMask mask;
             return platform::RenderTextMask(U"12:00", 16, 0, 400, &mask);
         },
         {"libfreetype.so"}},
        {"an MD5", [] { return platform::Md5("abc", 3)[0] == 0x90; }, {"libfreetype.so", "libavutil.so"}},
        {"a PNG",
         [&] {
             platform::Surface picture(8, 8, platform::PixelFormat::BGRA);
             return platform::SavePng(picture, (dir.path() / "p.png").string());
         },
         {"libfreetype.so", "libavutil.so", "libavcodec.so"}},
        {"a scaler",
         [] {
             SwsContext* scaler =
                 sws_getContext(8, 8, AV_PIX_FMT_BGRA, 4, 4, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
             sws_freeContext(scaler);
             return scaler != nullptr;
         },
         {"libfreetype.so", "libavutil.so", "libavcodec.so", "libswscale.so"}},
        {"a sound device",
         [] {
             unsetenv("KDPLAY_SOUND");
             return platform::SoundDevice::Create(/*silentOnly=*/false) != nullptr;
         },
         {"libfreetype.so", "libavutil.so", "libavcodec.so", "libswscale.so", "libSDL2"}},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(step.run()) << step.call;
        EXPECT_EQ(LoadedMediaLibraries(), step.after) << "after " << step.call;
    }
}

// What FFmpeg and ALSA print (a scaler's warning about a full-range format; ALSA's errors where
// there is no sound card) goes to the debug log, not to the terminal.
TEST(MediaLibraries, TheLibrariesMessagesGoToTheDebugLogOnly) {
    unsetenv("KDPLAY_DEBUG");
    unsetenv("KDPLAY_SOUND");
    test::TempDir dir;
    setenv("XDG_STATE_HOME", dir.path().string().c_str(), 1);
    platform::CloseLogFile();
    const std::string log = platform::OpenLogFile();
    ASSERT_FALSE(log.empty());
    const std::string errors = (dir.path() / "stderr.txt").string();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);

    SwsContext* scaler =
        sws_getContext(8, 8, AV_PIX_FMT_YUVJ420P, 4, 4, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    sws_freeContext(scaler);
    // A buffer opens the device (where there is none, ALSA tells why).
    const std::shared_ptr<platform::SoundDevice> device = platform::SoundDevice::Create(/*silentOnly=*/false);
    std::unique_ptr<platform::SoundBuffer> buffer;
    const platform::SoundResult opened = device->CreateBuffer(platform::WaveFormat{}, 8080, &buffer);
    buffer.reset();

    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    platform::CloseLogFile();
    EXPECT_EQ(opened, platform::SoundResult::Ok);
    EXPECT_EQ(TextOf(errors), "");
    EXPECT_NE(TextOf(log).find("deprecated pixel format"), std::string::npos) << TextOf(log);
}

// Each entry names the library that defines its function, so that its first call loads that one
// (a lookup through a library's handle also finds what the libraries it needs define).
TEST(MediaLibraries, EveryEntryIsDefinedInTheLibraryItNames) {
    for (const auto& entry : platform::MediaLibraries::EntryPoints()) {
        platform::LazyLibrary& library = entry.library();
        void* real = library.Symbol(entry.name);
        Dl_info where{};
        ASSERT_NE(dladdr(real, &where), 0) << entry.name;
        EXPECT_NE(std::string(where.dli_fname).find(library.Soname()), std::string::npos)
            << entry.name << " is found in " << where.dli_fname << ", not in " << library.Soname();
    }
}

}  // namespace
}  // namespace kd
