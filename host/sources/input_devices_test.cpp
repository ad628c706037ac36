// Knobs and switches on the desk, without the hardware: struct input_event
// records through pipes into the device reader, through the whole pipeline
// to the gauges; the [inputs] lines of the panel file; the learn mode's
// lines bound again. A test through a virtual device (/dev/uinput) runs
// where the machine has one.
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "framework/catalogue.h"
#include "host/pipeline/pipeline.h"
#include "host/sources/input_bindings.h"
#include "host/sources/input_devices.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
namespace fs = std::filesystem;

namespace {

// Feeds input_event records to the panel's device reader and checks what comes out at the gauges,
// in the log and in learn mode's output. The pipeline tests chain the helpers: writePanel makes
// the panel file, send writes records into a Pipe, readIntoPipeline moves the resulting inputs
// into the pipeline's queue, Steps times the sending and SentEvents collects what the gauges sent.
// Heard ties the threads together: the reader's callbacks count into it and a step waits on it
// before its update goes on. The binding tests need no pipeline; they call the parser and
// learnLine directly or run the panelhost program.
input_event record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

// Events as a board sends them: each followed by its SYN_REPORT.
void send(int fd, const std::vector<input_event>& events) {
    // The SYN_REPORT goes after each event rather than once at the end, so two REL_DIAL events
    // become four records and two separate reports.
    std::vector<input_event> out;
    for (const input_event& e : events) {
        out.push_back(e);
        out.push_back(record(EV_SYN, SYN_REPORT, 0));
    }
    const auto* p = reinterpret_cast<const char*>(out.data());
    size_t left = out.size() * sizeof(input_event);
    // A write may take only part of the bytes, so the loop goes on from where the last one
    // stopped. The ASSERT inside returns from the function on failure, which is why send returns
    // void; the caller carries on after it.
    while (left) {
        const ssize_t n = ::write(fd, p, left);
        ASSERT_GT(n, 0);
        p += n;
        left -= size_t(n);
    }
}

std::string writePanel(const std::string& name, const std::string& inputs) {
    const std::string path = testing_support::tempPath(name);
    std::ofstream(path) << "[panel]\nsize = 900, 400\nmodules = " JETPANEL_MODULE_DIR "\n"
                        << "[window]\nid = 300\nposition = 500, 0\nsize = 300, 200\nvisible = no\n"
                        << "[gauge]\nmodule = vemo.com\nname = vemo Radio Tuner\nposition = 0, 0\nwidth = 370\n"
                        << "set = TOK_COM_FREQUENCY=0x2245\n"
                        << "[gauge]\nmodule = vemo.adf\nname = vemo ADF Tuner\nposition = 0, 200\nwidth = 300\n"
                        << "[gauge]\nmodule = galdo\nname = galdo\nposition = 400, 200\nwidth = 150\n"
                        << "set = TOK_GEAR_NOSE_POSITION=0\nset = TOK_GEAR_LEFT_POSITION=0\n"
                        << "set = TOK_GEAR_RIGHT_POSITION=0\n"
                        << "[inputs]\n"
                        << inputs;
    return path;
}

// Lines and counts that another thread adds, waited for with a bound.
struct Heard {
    // Guards both lines and pushed, which the reader's callbacks change while a test or a step
    // waits on them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    // A running total that is not reset between steps, so a wait names the sum of all inputs so
    // far, not the number its own step causes.
    size_t pushed = 0;

    void line(const std::string& l) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(l);
        changed.notify_all();
    }
    void push() {
        std::lock_guard<std::mutex> lock(mutex);
        ++pushed;
        changed.notify_all();
    }
    bool waitPushed(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns the predicate's last value: true as soon as the total reaches n, even if that
        // happened before the call, and false after ten seconds. Waiting for 0 returns true at
        // once.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return pushed >= n; });
    }
    bool waitLine(const std::string& part) {
        std::unique_lock<std::mutex> lock(mutex);
        // Looks through all the lines logged so far, so a line that came before the wait began is
        // found too. A text that is logged twice needs count to tell the two apart.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(part) != std::string::npos; });
        });
    }
    size_t count(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

// A source that does the test's next step at the start of an update, on
// the pipeline's thread: what the step's device sends is in the queue
// before the update takes it.
class Steps : public Source {
public:
    Steps(double length, std::map<std::int64_t, std::function<void()>> steps)
        : length_(length), steps_(std::move(steps)) {}
    void feed(double time, Aircraft&, std::vector<PanelInput>&) override {
        // The steps are keyed by update number, not by seconds; updateAt turns the time into that
        // number. An update without a step passes straight through.
        const auto it = steps_.find(updateAt(time));
        if (it != steps_.end()) it->second();
    }
    // The length in seconds that the source reports. It has to reach past the last step's update,
    // or that step and its checks would not run.
    std::optional<double> duration() const override { return length_; }

private:
    double length_;
    std::map<std::int64_t, std::function<void()>> steps_;
};

// Every event each gauge sent, in order.
class SentEvents : public Sink {
public:
    void frame(const Frame& f) override {
        // The index i names the same gauge in lastUpdate and in the layout. Events are filed under
        // the module's name, so two gauges of one module would share a list.
        for (size_t i = 0; i < f.panel.size(); ++i)
            for (const SentEvent& e : f.panel.lastUpdate(i).events)
                events[f.panel.layout().gauges[i].module].push_back(e.id);
    }
    bool wantsCalls() const override { return false; }
    std::map<std::string, std::vector<std::uint32_t>> events;
};

// Reads the panel's devices into the pipeline's queue, telling heard of
// every input pushed and every line logged.
std::unique_ptr<InputReader> readIntoPipeline(const Panel& panel, Pipeline& pipeline, Heard& heard,
                                              const InputReader::Options& options) {
    return readPanelInputs(
        panel,
        [&pipeline, &heard](PanelInput in) {
            // The input goes into the queue before it is counted. With the order reversed, a step
            // waiting in waitPushed could wake and let its update go on while the input was not
            // yet queued.
            pipeline.inputs().push(std::move(in));
            heard.push();
        },
        [&heard](const std::string& l) { heard.line(l); }, options);
}

struct Pipe {
    // Each end is -1 while it is not open, which is also how a failed pipe2 shows.
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    }
    ~Pipe() { closeWrite(), closeRead(); }
    void closeWrite() {
        // The exchange leaves -1 behind, so closing twice is harmless: a test may close the write
        // end itself to make the reader see the end of the data, and the destructor then skips it.
        if (write >= 0) ::close(std::exchange(write, -1));
    }
    void closeRead() {
        if (read >= 0) ::close(std::exchange(read, -1));
    }
};

}  // namespace

// An encoder board tunes COM through a pipe: its detents as relative
// counts, an encoder wired as two buttons, a toggle switch for the gear;
// the board is unplugged mid-flight and plugged in again.
TEST(InputDevices, ARecordedBoardTunesTheRadiosThroughThePipeline) {
    // A folder that stands for /dev/input: the board's node and its by-id link.
    const fs::path dev = testing_support::tempPath("dev-input");
    // Clears what an earlier run may have left; create_symlink would throw on an existing link.
    fs::remove_all(dev);
    fs::create_directories(dev / "by-id");
    const fs::path node = dev / "event7", link = dev / "by-id" / "usb-Test_Encoder_Board-event-joystick";
    std::ofstream(node.string()).put('\n');
    // The target is relative to the link's own folder, so by-id/... leads to event7 beside by-id.
    // The link itself stays when the node is removed: it dangles, and works again once a new
    // event7 appears.
    fs::create_symlink("../event7", link);

    const std::string file = writePanel("board.ini", "device board = " + link.string() +
                                                         "\n"
                                                         "board REL_DIAL = step com-mhz\n"
                                                         "board BTN_TRIGGER = step com-khz up\n"
                                                         "board BTN_THUMB = step com-khz down\n"
                                                         "board BTN_THUMB2 = step adf-hundreds down\n"
                                                         "board BTN_BASE switch = click galdo EVT_GEAR_BUTTON\n"
                                                         "board BTN_TOP = window 300 shown\n");
    Heard heard;
    Aircraft aircraft;
    Panel panel(loadPanel(file), aircraft);
    std::unique_ptr<Pipe> board = std::make_unique<Pipe>();
    // Changed by the steps and read by the open callback, hence atomic; -1 means that nothing is
    // plugged in.
    std::atomic<int> plugged{board->read};  // what the reader's thread may open
    InputReader::Options options;
    options.folder = dev.string();
    // The board's node opens as the read end of the pipe it is plugged into.
    options.open = [&](const std::string& path) {
        // The overload with an error_code reports trouble by its result instead of throwing out of
        // the callback. exists follows the link, so a dangling one counts as missing.
        std::error_code ec;
        const int fd = plugged.load();
        if (!fs::exists(path, ec) || fd < 0) {
            errno = ENOENT;
            return -1;
        }
        // A duplicate, so that the descriptor given to the reader and the one the Pipe closes are
        // separate. Both refer to the same pipe, whose end of data comes when its write end is
        // closed.
        return ::dup(fd);
    };

    std::vector<int> gear;
    std::vector<bool> window;
    // Run two updates after each throw of the switches, at updates 6 and 12, so each list ends
    // with two entries: one for switched on and one for switched back.
    auto observe = [&] {
        gear.push_back(aircraft.gearMotion());
        window.push_back(panel.windowVisible(300));
    };
    Steps steps(4, {
                       {2,
                        [&] {
                            // A relative event makes one input per count, whatever its sign: 1 + 2
                            // + 2 = 5 inputs. The frequency goes 122.45, 123.45, 125.45, 123.45.
                            send(board->write, {record(EV_REL, REL_DIAL, 1), record(EV_REL, REL_DIAL, 2),
                                                record(EV_REL, REL_DIAL, -2)});
                            EXPECT_TRUE(heard.waitPushed(5));
                        }},
                       {4,
                        [&] {
                            // The gear switch and the window button give one input each. The press
                            // of BTN_THUMB2 gives eight, since one step down is made of eight
                            // steps up, and its release gives none: 5 + 2 + 8 = 15 in total.
                            send(board->write, {record(EV_KEY, BTN_BASE, 1), record(EV_KEY, BTN_TOP, 1),
                                                record(EV_KEY, BTN_THUMB2, 1), record(EV_KEY, BTN_THUMB2, 0)});
                            EXPECT_TRUE(heard.waitPushed(5 + 2 + 8));
                        }},
                       {6, observe},
                       {10,
                        [&] {
                            // Letting go counts here, unlike for the plain buttons: the switch
                            // binding clicks again and the window is hidden again, one input each,
                            // which brings the total to 17.
                            send(board->write, {record(EV_KEY, BTN_BASE, 0), record(EV_KEY, BTN_TOP, 0)});
                            EXPECT_TRUE(heard.waitPushed(17));
                        }},
                       {12, observe},
                       // Unplugged: the node goes, the reader says so once.
                       {20,
                        [&] {
                            // The node is made unopenable before the write end closes. The other
                            // way round, a reader that tried the path again right after the end of
                            // data could open the old pipe once more and report the board as back.
                            plugged = -1;
                            fs::remove(node);
                            board->closeWrite();
                            EXPECT_TRUE(heard.waitLine("was unplugged"));
                            // Only after the reader has reported the loss is the old pipe's read
                            // end closed as well.
                            board.reset();
                        }},
                       // Plugged in again: a new node, the same link.
                       {30,
                        [&] {
                            board = std::make_unique<Pipe>();
                            // The new read end is in place before the node appears, so whoever
                            // sees the node can also open it.
                            plugged = board->read;
                            std::ofstream(node.string()).put('\n');
                            EXPECT_TRUE(heard.waitLine("is here"));
                            // Trigger press 1, thumb press 1, thumb repeat (value 2) 1 and one
                            // dial count 1 make four inputs; the two releases add nothing. From
                            // 123.45 the frequency goes 123.50, 123.45, 123.40, 124.40.
                            send(board->write, {record(EV_KEY, BTN_TRIGGER, 1), record(EV_KEY, BTN_TRIGGER, 0),
                                                record(EV_KEY, BTN_THUMB, 1), record(EV_KEY, BTN_THUMB, 2),
                                                record(EV_KEY, BTN_THUMB, 0), record(EV_REL, REL_DIAL, 1)});
                            EXPECT_TRUE(heard.waitPushed(17 + 4));
                        }},
                   });
    Pipeline pipeline(steps, aircraft, panel);
    SentEvents sent;
    pipeline.addSink(sent);
    // Declared after everything its callbacks refer to, so it is destroyed before the pipeline,
    // heard, the board and plugged.
    const auto reader = readIntoPipeline(panel, pipeline, heard, options);
    ASSERT_TRUE(reader);
    ASSERT_EQ(pipeline.run(), Pipeline::Outcome::Finished);

    // +1 +2 -2 whole MHz, then after the replug +50 kHz, -50 kHz twice (a
    // key's repeat steps again) and +1 MHz: 122.45 -> 124.40.
    EXPECT_EQ(aircraft.variables().number(TOK_COM_FREQUENCY), 0x2440);
    // Nine events, one per COM input: five from the first step, four after the replug.
    const std::vector<std::uint32_t> com = {EVT_COM_WHOLE_INC,    EVT_COM_WHOLE_INC,    EVT_COM_WHOLE_INC,
                                            EVT_COM_WHOLE_DEC,    EVT_COM_WHOLE_DEC,    EVT_COM_FRACTION_INC,
                                            EVT_COM_FRACTION_DEC, EVT_COM_FRACTION_DEC, EVT_COM_WHOLE_INC};
    EXPECT_EQ(sent.events["vemo.com"], com);
    // A digit wheel that only steps up goes down by the rest of the way round.
    EXPECT_EQ(sent.events["vemo.adf"], std::vector<std::uint32_t>(8, EVT_ADF_HUNDREDS_STEP));
    // The gear switch thrown down lowers the gear; thrown back, it goes up.
    EXPECT_EQ(sent.events["galdo"], std::vector<std::uint32_t>(2, EVT_GEAR_BUTTON));
    EXPECT_EQ(gear, (std::vector<int>{+1, -1}));
    EXPECT_EQ(window, (std::vector<bool>{true, false}));
    // The board was there at the start, so the one "is here" belongs to the replug, and losing it
    // must not also be logged as "not plugged in".
    EXPECT_EQ(heard.count("was unplugged"), 1u);
    EXPECT_EQ(heard.count("is here"), 1u);
    EXPECT_EQ(heard.count("not plugged in"), 0u);
}

// A board that is not there at the start is said once and read when it
// comes; a device found by its ids is not a pipe's (which says none).
TEST(InputDevices, ABoardPluggedInLaterIsReadFromThen) {
    const fs::path dev = testing_support::tempPath("dev-input-later");
    fs::remove_all(dev);
    fs::create_directories(dev);
    // Two devices are named: the path on the [inputs] section's second and third lines' first
    // binding aside, the alias board stands for event3, while 1209:0001 is looked for by its ids
    // and stays missing throughout the test.
    const std::string file = writePanel("later.ini", "device board = " + (dev / "event3").string() +
                                                         "\n"
                                                         "board REL_DIAL = step com-mhz\n"
                                                         "1209:0001 BTN_0 = step com-mhz\n");
    Aircraft aircraft;
    Panel panel(loadPanel(file), aircraft);
    Heard heard;
    Pipe board;
    InputReader::Options options;
    options.folder = dev.string();
    options.open = [&](const std::string& path) {
        std::error_code ec;
        // The pipe exists from the start, but it can be opened only once the test has made the
        // event3 file.
        return fs::exists(path, ec) ? ::dup(board.read) : -1;
    };
    std::vector<PanelInput> got;
    // Guards got, which the callback fills and the test's own thread reads.
    std::mutex gotMutex;
    const auto reader = readPanelInputs(
        panel,
        [&](PanelInput in) {
            {
                // The input is stored before heard counts it, so when waitPushed(1) returns, got
                // already holds it. The inner block lets go of this lock before heard takes its
                // own.
                std::lock_guard<std::mutex> lock(gotMutex);
                got.push_back(std::move(in));
            }
            heard.push();
        },
        [&](const std::string& l) { heard.line(l); }, options);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(heard.waitLine(dev.string() + "/event3 is not plugged in"));
    std::ofstream((dev / "event3").string()).put('\n');
    EXPECT_TRUE(heard.waitLine("event3 is here"));
    send(board.write, {record(EV_REL, REL_DIAL, -1)});
    ASSERT_TRUE(heard.waitPushed(1));
    {
        std::lock_guard<std::mutex> lock(gotMutex);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].gauge, "vemo.com");
        EXPECT_EQ(got[0].origin, file + ": line 30");
    }
    // One line for event3 and one for the device with ids.
    EXPECT_EQ(heard.count("not plugged in"), 2u);  // each device once
    EXPECT_EQ(heard.count("is here"), 1u);
}

// A file of records, written whole.
void writeRecords(const std::string& path, const std::vector<input_event>& events) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The records are written as they lie in memory, which is also the form a read from an event
    // device gives.
    out.write(reinterpret_cast<const char*>(events.data()), std::streamsize(events.size() * sizeof(input_event)));
}

// What each kind of file bound as a device does: a recording plays once at
// the pace of its timestamps and then counts as unplugged, once; a file
// that is no input device is left out with the reason; a link that cannot
// be followed says why, not that the device is missing.
TEST(InputDevices, EachKindOfDeviceFileHasItsOutcome) {
    const fs::path dir = testing_support::tempPath("device-kinds");
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    // The two links point at each other, so following either one fails with ELOOP. A link can be
    // made before its target exists.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    // Two detents 0.4 s apart, after a relative count no int can negate.
    input_event first = record(EV_REL, REL_DIAL, 1), last = record(EV_REL, REL_DIAL, 1);
    // Only the difference between the timestamps matters to the check below: 0.4 s between first
    // and last.
    first.time = {100, 0};
    last.time = {100, 400000};
    // The magnitude of INT32_MIN does not fit in an int, so negating it as an int would overflow.
    // It has the time of the first record and so adds no delay of its own.
    input_event huge = record(EV_REL, REL_DIAL, INT32_MIN);
    huge.time = first.time;
    writeRecords((dir / "rec.bin").string(), {first, huge, last});
    // What the panel file binds, a part of the line the reader must log, and the exact number of
    // inputs. The recording gives 1 + 64 + 1 = 66, because the huge count is cut to 64 inputs.
    const struct {
        std::string path;
        const char* said;
        size_t pushed;
    } cases[] = {
        {(dir / "rec.bin").string(), "was unplugged: its recording was played to the end", 1 + 64 + 1},
        {"/dev/zero", "it is a character device but not an input device", 0},
        {"/dev/null", "it is a character device but not an input device", 0},
        {(dir / "folder").string(), "it is a folder, not an input device", 0},
        {(dir / "loop-a").string(), "Too many levels of symbolic links; its bindings wait for it", 0},
    };
    for (const auto& c : cases) {
        // The path is quoted and used directly as the device, without a device line. The same
        // panel file is overwritten for each case.
        const std::string file = writePanel("kinds.ini", "\"" + c.path + "\" REL_DIAL = step com-mhz\n");
        Aircraft aircraft;
        Panel panel(loadPanel(file), aircraft);
        Heard heard;
        std::vector<std::chrono::steady_clock::time_point> at;
        std::mutex atMutex;
        // No options are passed, so the real files are opened here rather than a pipe.
        const auto reader = readPanelInputs(
            panel,
            [&](PanelInput) {
                {
                    std::lock_guard<std::mutex> lock(atMutex);
                    at.push_back(std::chrono::steady_clock::now());
                }
                heard.push();
            },
            [&](const std::string& l) { heard.line(l); });
        ASSERT_TRUE(reader) << c.path;
        EXPECT_TRUE(heard.waitLine(c.said)) << c.path;
        EXPECT_TRUE(heard.waitPushed(c.pushed)) << c.path;
        // The waits above return as soon as enough has come. This pause gives a second playing or
        // a repeated log line time to show up, so that the exact counts below mean something.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more comes
        EXPECT_EQ(heard.count(c.said), 1u) << c.path;
        EXPECT_EQ(heard.count("not plugged in"), 0u) << c.path;
        // The reader is still alive, so the list is read under its lock. Being declared after the
        // reader, the lock is released before the reader is destroyed at the end of the round.
        std::lock_guard<std::mutex> lock(atMutex);
        EXPECT_EQ(at.size(), c.pushed) << c.path;
        if (c.pushed) {
            // 350 ms rather than 400 leaves room for the first input being noted a little late.
            // The condition above keeps front and back away from the empty lists of the cases that
            // push nothing.
            EXPECT_GE(at.back() - at.front(), std::chrono::milliseconds(350)) << "played at once";
        }
    }
}

// A device that never stops sending is read in bounded batches.
TEST(InputDevices, AFloodIsReadInBatches) {
    Pipe flood;
    // Three full batches' worth, so no fewer than three reads can take it all.
    std::vector<input_event> many(3 * DeviceStream::kBatch, record(EV_REL, REL_DIAL, 1));
    // The writing needs its own thread: a pipe holds a limited amount, and a write beyond that
    // blocks until someone reads. Done on the reading thread, it could wait for itself.
    std::thread writer([&] {
        const auto* p = reinterpret_cast<const char*>(many.data());
        size_t left = many.size() * sizeof(input_event);
        while (left) {
            const ssize_t n = ::write(flood.write, p, left);
            if (n <= 0) return;
            p += n, left -= size_t(n);
        }
    });
    // The stream gets a duplicate, so the Pipe's own read end stays its own to close.
    DeviceStream stream(::dup(flood.read));
    size_t total = 0;
    // Counts events, not reads, so a read that returns less than a full batch is fine.
    while (total < many.size()) {
        std::vector<input_event> got;
        ASSERT_TRUE(stream.read(got));
        ASSERT_LE(got.size(), DeviceStream::kBatch);
        total += got.size();
    }
    writer.join();
    EXPECT_EQ(total, many.size());
}

// Bad lines name the file and line and are left out; the good ones bind.
TEST(InputBindings, BadLinesAreReportedWithTheirLineAndLeftOut) {
    // The numbers beside the lines are those in the finished panel file, where the 28 lines of
    // writePanel come first.
    const std::string file =
        writePanel("bad-inputs.ini",
                   "board REL_DIAL step com-mhz\n"                                         // 29
                   "/dev/input/by-id/x REL_NOPE = step com-mhz\n"                          // 30
                   "/dev/input/by-id/x REL_DIAL = step com-ghz\n"                          // 31
                   "/dev/input/by-id/x REL_DIAL = window 300 shown\n"                      // 32
                   "/dev/input/by-id/x ABS_X = step com-mhz\n"                             // 33
                   "/dev/input/by-id/x BTN_0 = click vemo.nope EVT_GEAR_BUTTON\n"          // 34
                   "/dev/input/by-id/x BTN_1 = click galdo EVT_BARO_INC\n"                 // 35
                   "/dev/input/by-id/x BTN_2 = window 301\n"                               // 36
                   "/dev/input/by-id/x BTN_3 = fail wings\n"                               // 37
                   "\"Leo Bodnar BTN_4 = fail electrical\n"                                // 38
                   "/dev/input/by-id/x BTN_5 = launch\n"                                   // 39
                   "/dev/input/by-id/x BTN_6 toggle = window 300\n"                        // 40
                   "/dev/input/by-id/x ABS_HAT0X:-1 = step nav1-mhz\n"                     // 41: no NAV1 on this panel
                   "2341:8036:\"Arduino Leonardo\" BTN_7 = fail electrical\n"              // 42: good
                   "/dev/input/by-id/x ABS_Z:768..1023 switch = event EVT_TRIM_SET 1 0\n"  // 43: good
                   "/dev/input/by-id/x REL_WHEEL = step com-khz down\n");                  // 44: good
    std::vector<std::string> report;
    Aircraft aircraft;
    Panel panel(loadPanel(file), aircraft);
    // Both passes below report into this one list, so its order shows which pass refused a line.
    auto log = [&](const std::string& l) { report.push_back(l); };
    const InputBindings b = parseInputBindings(panel.layout(), log);
    size_t bound = 0;
    // The second pass: a line that parsed is now held against the panel, its gauges, windows and
    // systems. has_value adds 1 for a binding that resolves and 0 for one that is refused.
    for (const InputBinding& x : b.bindings) bound += resolveAction(x, panel, log).has_value();
    const std::string at = file + ": line ";
    // Not in line order: 29, 30, 33, 38 and 40 fail in parsing and come first; the others parse
    // but name an action the panel cannot carry out, and follow in the second pass.
    const std::vector<std::string> expected = {
        at + "29: missing '=' in 'board REL_DIAL step com-mhz'; a binding is DEVICE CONTROL = ACTION; left out",
        at + "30: unknown control 'REL_NOPE'; name a key or button (KEY_A, BTN_TRIGGER), a relative axis (REL_DIAL) "
             "or an absolute axis's range (ABS_HAT0X:-1, ABS_Z:0..100); left out",
        at + "33: 'ABS_X': an absolute axis needs the range that presses it (ABS_X:LOW..HIGH); left out",
        at + "38: a quote is not closed in '\"Leo Bodnar BTN_4 = fail electrical'; left out",
        at + "40: a binding is DEVICE CONTROL [switch] = ACTION, not '/dev/input/by-id/x BTN_6 toggle'; left out",
        at + "31: no tunable field 'com-ghz'; the fields are adf-hundreds, adf-tens, adf-units, xpdr-1st-digit, "
             "xpdr-2nd-digit, xpdr-3rd-digit, xpdr-4th-digit, nav1-mhz, nav1-khz, com-mhz, com-khz; left out",
        at + "32: a relative axis has no on and off: bind a button or an axis's range to window; left out",
        at + "34: no gauge 'vemo.nope' on the panel; left out",
        at + "35: 'galdo' has no click area that sends EVT_BARO_INC; left out",
        at + "36: no [window] has id 301; left out",
        at + "37: no system 'wings'; the systems are electrical, static; left out",
        at + "39: unknown action 'launch'; the actions are step, click, window, event and fail; left out",
        at + "41: the panel has no vemo.nav1 for nav1-mhz; left out",
    };
    EXPECT_EQ(report, expected);
    EXPECT_EQ(bound, 3u);
    ASSERT_EQ(b.devices.size(), 2u);
    EXPECT_EQ(b.devices[1].vendor, 0x2341);
    EXPECT_EQ(b.devices[1].product, 0x8036);
    EXPECT_EQ(b.devices[1].name, "Arduino Leonardo");
}

// The learn mode's line, pasted under [inputs], binds the control it names.
TEST(InputBindings, ALearnedLineBindsItsControl) {
    const struct {
        input_event event;
        // The axis's lowest and highest value; only the absolute axes have one. The hat at -1
        // gives that single value, and 1010 on an axis of 0..1023 gives its top quarter,
        // 768..1023.
        std::optional<std::pair<int, int>> range;
        const char* line;
    } cases[] = {
        {record(EV_REL, REL_DIAL, -1), {}, "/dev/input/by-id/usb-board-event-joystick REL_DIAL = step com-mhz"},
        {record(EV_KEY, BTN_TRIGGER, 1), {}, "/dev/input/by-id/usb-board-event-joystick BTN_TRIGGER = step com-mhz up"},
        {record(EV_ABS, ABS_HAT0Y, -1), std::pair{-1, 1},
         "/dev/input/by-id/usb-board-event-joystick ABS_HAT0Y:-1 = step com-mhz up"},
        {record(EV_ABS, ABS_Z, 1010), std::pair{0, 1023},
         "/dev/input/by-id/usb-board-event-joystick ABS_Z:768..1023 = step com-mhz up"},
    };
    for (const auto& c : cases) {
        const auto line = learnLine("/dev/input/by-id/usb-board-event-joystick", c.event, c.range, "");
        // The line is optional, so it has to be there before it is dereferenced below.
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, c.line);
        PanelLayout layout;
        layout.file = "panel.ini";
        // The line goes straight into a layout, so the parser is tested without a panel file or
        // gauges.
        layout.inputs.push_back({12, *line});
        std::vector<std::string> report;
        const InputBindings b = parseInputBindings(layout, [&](const std::string& l) { report.push_back(l); });
        // The message after << is evaluated only when the check fails, and then report has a first
        // entry.
        EXPECT_TRUE(report.empty()) << report.front();
        ASSERT_EQ(b.bindings.size(), 1u);
        EXPECT_EQ(b.devices[0].path, "/dev/input/by-id/usb-board-event-joystick");
        EXPECT_EQ(b.bindings[0].control.code, c.event.code);
        // The control and action are turned back into text and must equal the line after its first
        // blank, which ends the device because this path has none; for example "ABS_Z:768..1023 =
        // step com-mhz up".
        EXPECT_EQ(controlText(b.bindings[0].control) + " = " + b.bindings[0].action,
                  std::string(c.line).substr(std::string(c.line).find(' ') + 1));
    }
    // A release, a centred hat, an axis in its middle and a SYN are no presses.
    for (const input_event& e : {record(EV_KEY, BTN_TRIGGER, 0), record(EV_ABS, ABS_HAT0Y, 0),
                                 record(EV_ABS, ABS_Z, 500), record(EV_SYN, SYN_REPORT, 0)})
        EXPECT_FALSE(learnLine("d", e, e.code == ABS_HAT0Y ? std::pair{-1, 1} : std::pair{0, 1023}, ""));
    // A device with only a name and ids is quoted where its name has blanks.
    DeviceMatch d;
    d.vendor = 0x2341;
    d.product = 0x8036;
    d.name = "Arduino Leonardo";
    // The quotes go round the whole text, ids included, not just round the name.
    EXPECT_EQ(deviceText(d), "\"2341:8036:Arduino Leonardo\"");
}

// panelhost inputs --learn reads any file of input_event records and
// prints the lines to paste.
TEST(InputBindings, LearnModeOfTheProgramPrintsReadyLines) {
    const std::string rec = testing_support::tempPath("learn.bin");
    {
        const int fd = ::open(rec.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Four events, each with its SYN_REPORT, yet two lines are expected: the second dial count
        // names a control already printed, and the release is no press.
        send(fd, {record(EV_REL, REL_DIAL, 1), record(EV_REL, REL_DIAL, 1), record(EV_KEY, BTN_BASE, 1),
                  record(EV_KEY, BTN_BASE, 0)});
        ::close(fd);
    }
    // The action holds a blank, so it is quoted to arrive as one argument.
    const auto r = testing_support::panelhost("inputs --learn --device " + rec + " --action 'step com-khz'");
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so standard output may hold nothing but the lines to paste.
    EXPECT_EQ(r.out, rec + " REL_DIAL = step com-khz\n" + rec + " BTN_BASE = step com-khz\n");
    const auto bad = testing_support::panelhost("inputs --learn --device " + rec + " --action 'fly away'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("the actions are step, click, window, event and fail"), std::string::npos) << bad.err;
}

// Learn prints only what run takes, with a path that works from any
// folder; what it cannot learn from is a fault with its reason.
TEST(InputBindings, LearnPrintsOnlyWhatRunTakes) {
    const fs::path dir = testing_support::tempPath("learn-kinds");
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    writeRecords((dir / "rec.bin").string(),
                 {record(EV_KEY, 0xFFFF, 1), record(EV_KEY, BTN_BASE, 1), record(EV_REL, REL_DIAL, 1)});
    std::ofstream((dir / "empty.bin").string());
    // Run from the recording's folder, named relatively: the line names it
    // absolutely.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. The program started below inherits it, and
    // it is put back at the end so that later tests are not affected.
    fs::current_path(dir);
    const auto learnHere = [](const std::string& arguments) {
        return testing_support::panelhost("inputs --learn " + arguments);
    };
    const auto r = learnHere("--device rec.bin --action 'fail electrical'");
    // Controls that are refused do not make the run fail: the button's line is printed, the
    // reasons for the other two go to the error output, and the status is still 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "rec.bin").string() + " BTN_BASE = fail electrical\n");
    EXPECT_NE(r.err.find("not bindable: bad code '0xffff'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a relative axis has no on and off"), std::string::npos) << r.err;
    const auto window = learnHere("--device rec.bin --action 'window 300 shown'");
    EXPECT_EQ(window.status, 0) << window.err;
    EXPECT_EQ(window.out, (dir / "rec.bin").string() + " BTN_BASE = window 300 shown\n");
    EXPECT_NE(window.err.find("a relative axis has no on and off"), std::string::npos) << window.err;
    const struct {
        std::string arguments, fault;
    } cases[] = {
        {"--device rec.bin --action 'step com-ghz'", "--action 'step com-ghz': no tunable field 'com-ghz'"},
        {"--device folder", "it is a folder, not an input device"},
        {"--device /dev/null", "it is a character device but not an input device"},
        {"--device /dev/zero", "it is a character device but not an input device"},
        {"--device empty.bin", "empty.bin holds no input_event records (it is empty)"},
        {"--device missing.bin", "cannot read missing.bin: No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto f = learnHere(c.arguments);
        EXPECT_EQ(f.status, 1) << c.arguments << ": " << f.err;
        // A fault must leave standard output empty, so there is nothing half-learned to paste.
        EXPECT_EQ(f.out, "") << c.arguments;
        EXPECT_NE(f.err.find(c.fault), std::string::npos) << c.arguments << ": " << f.err;
    }
    fs::current_path(before);
}

// The same through a real evdev device, where the machine lets a test make
// one: a virtual encoder board made through /dev/uinput.
TEST(InputDevices, AVirtualBoardThroughUinput) {
    const int ufd = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    // Having no access to uinput is a property of the machine, not a failure, so the test is
    // skipped.
    if (ufd < 0)
        GTEST_SKIP() << "no /dev/uinput to make a virtual device with (" << std::strerror(errno)
                     << "); the pipe tests cover the reader";
    // A description only: the name, ids and events the virtual device will announce. The kernel
    // drops events of a kind that was not enabled here.
    libevdev* proto = libevdev_new();
    libevdev_set_name(proto, "jetpanel test board");
    libevdev_set_id_vendor(proto, 0x1209);
    libevdev_set_id_product(proto, 0x0001);
    libevdev_enable_event_type(proto, EV_REL);
    libevdev_enable_event_code(proto, EV_REL, REL_DIAL, nullptr);
    libevdev_enable_event_type(proto, EV_KEY);
    libevdev_enable_event_code(proto, EV_KEY, BTN_TRIGGER, nullptr);
    libevdev_uinput* uinput = nullptr;
    // Returns 0 or a negative errno value, hence strerror(-rc) below. As the test passes its own
    // descriptor, it also has to close it, after the device is destroyed.
    const int rc = libevdev_uinput_create_from_device(proto, ufd, &uinput);
    libevdev_free(proto);
    if (rc != 0) {
        ::close(ufd);
        GTEST_SKIP() << "cannot make a virtual device (" << std::strerror(-rc) << ")";
    }
    // May be null. The text belongs to uinput and is used again for options.folder, so the device
    // must outlive that use.
    const char* node = libevdev_uinput_get_devnode(uinput);
    // Being allowed to make a device does not mean being allowed to read its node; this opens it
    // once to find out before the panel is built.
    const int probe = node ? ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (probe < 0) {
        libevdev_uinput_destroy(uinput);
        ::close(ufd);
        GTEST_SKIP() << "the virtual device's node cannot be read here";
    }
    ::close(probe);

    // The device is matched by its ids and name together, which the pipe tests cannot do.
    const std::string file = writePanel("uinput.ini", "1209:0001:\"jetpanel test board\" REL_DIAL = step com-mhz\n");
    Aircraft aircraft;
    Panel panel(loadPanel(file), aircraft);
    Heard heard;
    Steps steps(1, {{2, [&] {
                         libevdev_uinput_write_event(uinput, EV_REL, REL_DIAL, 2);
                         // Readers of an event device get the events once SYN_REPORT completes the
                         // report; without it the wait below would run out.
                         libevdev_uinput_write_event(uinput, EV_SYN, SYN_REPORT, 0);
                         EXPECT_TRUE(heard.waitPushed(2));
                     }}});
    Pipeline pipeline(steps, aircraft, panel);
    InputReader::Options options;
    options.folder = fs::path(node).parent_path().string();
    const auto reader = readIntoPipeline(panel, pipeline, heard, options);
    ASSERT_TRUE(reader);
    pipeline.run();
    // Two counts are two whole MHz: 0x2245 becomes 0x2445, which is 124.45.
    EXPECT_EQ(aircraft.variables().number(TOK_COM_FREQUENCY), 0x2445);
    libevdev_uinput_destroy(uinput);
    ::close(ufd);
}
