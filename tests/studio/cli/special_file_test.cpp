// SPDX-License-Identifier: MIT
// Special files where the program reads one: a FIFO, a folder, a socket, a device, a file of
// /proc whose reads fail, and symbolic links to them, as plates, scenes, buffers, settings
// blocks, star databases and frames that --skip-existing checks. None may make the program
// wait for ever or end on an uncaught exception: each is refused with the file and the reason.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// A scene whose one buffer is the file `uri` beside it.
std::string SceneWithBuffer(const std::string& uri) {
    return R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 16, "uri": ")" + uri +
           R"("}], "nodes": [{"name": "Cam", "camera": 0}], "cameras": [{"type": "perspective",
           "perspective": {"yfov": 0.8, "znear": 0.1}}], "scenes": [{"nodes": [0]}], "scene": 0})";
}

class SpecialFileTest : public ProgramTest {
public:
    void TearDown() override {
        for (int fd : sockets) ::close(fd);
        ProgramTest::TearDown();
    }

    // A socket bound at path, kept open until the test ends.
    void BindSocket(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path) << path;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    }

    std::vector<int> sockets;
};

TEST_F(SpecialFileTest, EveryInputRefusesSpecialFilesWithTheFileAndTheReason) {
    struct Special {
        const char* name;
        std::function<void(SpecialFileTest&, const std::string&)> make;
        std::string says;
    };
    const Special specials[] = {
        {"a FIFO", [](SpecialFileTest&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "not a regular file but a FIFO"},
        {"a folder", [](SpecialFileTest&, const std::string& p) { fs::create_directory(p); },
         "not a regular file but a directory"},
        {"a socket", [](SpecialFileTest& t, const std::string& p) { t.BindSocket(p); },
         "not a regular file but a socket"},
        {"a link to /dev/zero", [](SpecialFileTest&, const std::string& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file but a character device"},
        {"a link to a FIFO",
         [](SpecialFileTest&, const std::string& p) {
             ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0644), 0);
             fs::create_symlink(fs::path(p).filename().string() + ".fifo", p);
         },
         "not a regular file but a FIFO"},
        // A regular file to stat whose every read fails.
        {"a link to /proc/self/mem",
         [](SpecialFileTest&, const std::string& p) { fs::create_symlink("/proc/self/mem", p); }, ""},
    };
    struct Use {
        const char* name;
        std::string file;  // the name the odd file is given in the folder
        std::string args;  // the command, the file in it as {}
    };
    const Use uses[] = {
        {"plate", "in.png", "render --plate {} --out out.png"},
        {"scene", "in.gltf", "render --scene {} --out out.png"},
        {"buffer", "in.bin", "render --scene scene.gltf --out out.png"},
        {"settings block", "in.tvs", "render --settings {} --out out.png"},
        {"settings show", "in.tvs", "settings show {}"},
        {"star database", "in.stb", "render --set useFile=1 --set fileName={} --out out.png"},
        {"catalogue show", "in.stb", "catalogue show {}"},
        {"catalogue import", "in.txt", "catalogue import --format bsc {} out.stb"},
        {"frame checked by --skip-existing", "in.png", "render --skip-existing --out {}"},
    };
    // Where an input meets a special file otherwise than the rule above: exit code and text.
    struct Otherwise {
        std::string use, special;
        int exitCode;
        std::string says;
    };
    const std::vector<Otherwise> otherwise = {
        // The module opens no socket and goes on to its other folders, so it finds no file.
        {"star database", "a socket", 1, "Can't locate star database file"},
        // A buffer's link may not lead out of the scene's folder; /dev/zero and /proc are out.
        {"buffer", "a link to a FIFO", 2, "scene.gltf: buffer 0: in.bin.fifo: not a regular file but a FIFO"},
        {"buffer", "a link to /dev/zero", 2, "leads out of the scene's folder through a symbolic link"},
        {"buffer", "a link to /proc/self/mem", 2, "leads out of the scene's folder through a symbolic link"},
        {"plate", "a link to /proc/self/mem", 2, "in.png: cannot be read"},
        {"scene", "a link to /proc/self/mem", 2, "in.gltf: not valid glTF JSON"},
        {"settings block", "a link to /proc/self/mem", 2, "a settings block is 596 bytes, this file has 0"},
        {"settings show", "a link to /proc/self/mem", 2, "a settings block is 596 bytes, this file has 0"},
        // The module reads no bytes from it and says the file is damaged; the program adds its size.
        {"star database", "a link to /proc/self/mem", 1, "\"in.stb\": 0 bytes with a count of 0"},
        {"catalogue show", "a link to /proc/self/mem", 2, "Error in star database file (in.stb)"},
        {"catalogue import", "a link to /proc/self/mem", 2, "in.txt: cannot read the catalogue"},
        // A file that reads as nothing is no complete frame: it is rendered again and replaced.
        {"frame checked by --skip-existing", "a link to /proc/self/mem", 0,
         "in.png is there but not a complete 640x480 frame; rendering it again"},
    };

    for (const Use& use : uses) {
        for (const Special& special : specials) {
            SCOPED_TRACE(std::string(use.name) + " that is " + special.name);
            for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
            const std::string path = dir + "/" + use.file;
            special.make(*this, path);
            if (use.file == "in.bin") Write("scene.gltf", SceneWithBuffer(use.file));
            std::string args = use.args;
            if (const size_t at = args.find("{}"); at != std::string::npos) args.replace(at, 2, use.file);

            int exitCode = 2;
            std::string says = use.file + ": " + special.says;
            if (use.file == "in.bin" && special.says.rfind("not a regular", 0) == 0)
                says = "scene.gltf: buffer 0: " + says;
            for (const Otherwise& o : otherwise) {
                if (o.use == use.name && o.special == special.name) exitCode = o.exitCode, says = o.says;
            }
            // A hang shows as timeout's 124, not as a test run that never ends.
            const ProgramRun run = RunProgram("/usr/bin/timeout", "20 " + std::string(TERVANE_PROGRAM) + " " + args);
            EXPECT_EQ(run.exitCode, exitCode) << run.err;
            EXPECT_NE(run.err.find(says), std::string::npos) << "wanted: " << says << "\ngot: " << run.err;
            EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
            EXPECT_FALSE(Exists("out.png"));
            if (exitCode == 0) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << "no frame in its place";
            }
        }
    }
}

}  // namespace
