#pragma once
// The simulated box for end-to-end tests: a C++ handle on one instance of tests/box/simbox.
//
// An instance is a chroot laid out like the box, in a private mount and PID namespace, with real
// servers on its own loopback address 127.0.0.N: BusyBox telnetd (port 23, login "root" /
// "quillfen" unless configured, BusyBox ash as the shell), pyftpdlib (port 21, rooted at the box
// root) and BusyBox httpd (port 80, basic authentication, the box's /cgi-bin/ paths, every
// request logged). The flash partitions are files on /dev/mtd (0 CRAMFS, 1 JFFS, 3 both), a line
// written into /dev/dbox/fp0 reboots the box. See tests/box/README.md for the whole picture.
//
//     auto box = bl::test::SimBox::start();          // throws std::runtime_error on failure
//     settings.ip = box->ip();                         // point the program at it
//     box->writeFile("/var/etc/satellites.xml", "...");
//     ... run the program's operation ...
//     EXPECT_EQ(box->webRequests().at(0).param("body"), "Hello");
//     // the destructor stops the box; nothing stays behind
//
// Box paths ("/tmp/img") are paths inside the box; path() turns one into a host path. The box
// stops by itself when the process that started it ends (also on a crash), so a failed test never
// keeps an address busy.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bl::test {

// What is plugged into the box's USB port (/dev/scsi/host0/bus0/target0/lun0/...).
enum class UsbStick {
    None,        // no stick: the nodes disc and part1 do not exist
    Disc,        // an ext3 file system on the whole stick: "disc" mounts, "part1" does not exist
    Part1,       // a partition table, ext3 on the first partition: "disc" answers "Invalid"
    Blank,       // a stick with nothing on it: "disc" answers "Invalid"
    Partitioned, // a partition table whose partition holds no file system yet
};

// The two multiboot media.
enum class Medium {
    Hdd,      // the hard disk, mounted on /hdd
    UsbStick, // the USB stick's file system (mounted on /mnt/usb by the box's mount command)
};

// Where the telnet login dialogue stops (fault injection).
enum class LoginStall {
    None,
    Silent,        // the connection is accepted but no login prompt ever comes
    AfterUser,     // "login:" is asked and answered, then nothing more ("Password" never comes)
    AfterPassword, // the password is read, then nothing more (no shell prompt)
};

struct SimBoxOptions {
    std::string user = "root";
    std::string password = "quillfen"; // any text: blanks, quotes, ; $( ) are fine
    int rebootDelayMs = 1000;          // how long a reboot keeps the box down; -1: until powerOn()
    int tmpSizeKb = 32768;             // size of the box's /tmp (a tmpfs of its own)
    bool hdd = true;                   // a hard disk on /hdd (df shows it)
    long long hddSizeKb = 39062500;
    std::optional<long long> hddFreeKb; // what df reports free; default: size less what /hdd holds
    UsbStick usb = UsbStick::None;
    long long usbSizeKb = 1002880;
    std::optional<long long> usbFreeKb;
    std::string firmware = "1.08"; // "1.07" or "1.08": sets /.version and /lib/modules/<kernel>
    std::optional<std::string> versionFile;  // the whole of /.version; "" means no /.version
    std::vector<std::string> kernels;        // folders of /lib/modules (default: by firmware)
    std::optional<std::string> runningImage; // a disk image runs: /Image.info holds name=<it>
    bool sampleSettings = true; // /var holds sample settings (satellites.xml, bouquets, ...)
    bool frontPanel = true;     // /dev/dbox/fp0 exists
    bool norFlash = true;       // flash writes can only clear bits; writes of 0xFF erase
    std::map<std::string, std::string> faults; // initial fault switches, by their simbox names
    // The box's 2.4-era userland: only its own commands on the shell's PATH (scripts get the same),
    // no printf, a tar that exits 0 after most complaints, a wget that sends the login as written
    // and unlinks its -O file on a failure, an umount that refuses device nodes, ls -l and df in
    // BusyBox 1.00's layout. False: every applet of today's BusyBox.
    bool oldUserland = true;
    // root's home folder in /etc/passwd (made in the box); with the old userland the login shell
    // starts in it, as the old box's login does. Empty: "/", where the box's profile goes anyway.
    std::string home;
    // With the old userland: every command line the program sends is checked against the box's
    // own commands; stop() (and so the destructor) reports each violation as a test failure.
    bool checkCommands = true;
};

// One request that reached the box's web interface (authenticated; refused logins are not CGI
// requests and show only in controlDir()/httpd.log).
struct WebRequest {
    int number = 0;
    std::string path;                                 // "/cgi-bin/xmessage"
    std::string query;                                // as sent, still percent-encoded
    std::map<std::string, std::string> params;        // percent-decoded ("body" is the TV message)
    std::string user;                                 // the basic-authentication user
    std::string param(const std::string &name) const; // "" when absent
};

// A multiboot set-up on a medium: <medium>/tools/lcdmenu.conf and one folder per disk image.
struct MultibootSetup {
    std::string flashName = "Flash"; // name of entry 0, the flash image
    std::vector<std::string> images; // disk images, in folders image/0, image/1, ...
    int defaultEntry = 0;            // entry number: 0 the flash image, k disk image k
    bool xfree86 = false;            // an XFree86 entry at file position 1
    int textAlign = 0;
    int menuColor = 0;
    std::string plugin = "corvantine"; // plug-in files put in /var/tuxbox/plugins/; "" for none
};

// Result of runProcess.
struct ProcessResult {
    int exitCode = -1; // -1 when the process did not end normally
    std::string out;
    std::string err;
};

// Runs argv (no shell) with extra environment variables; waits for it and collects its output.
ProcessResult runProcess(const std::vector<std::string> &argv,
                         const std::map<std::string, std::string> &env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

class SimBox {
public:
    using Options = SimBoxOptions;

    // Starts an instance (about half a second). Throws std::runtime_error when it cannot.
    static std::unique_ptr<SimBox> start(const Options &options = Options());
    // True where instances can run (root, and the simbox command is there). When it is false in
    // a run that requires the box tests (BL_REQUIRE_ROOT_TESTS=1), the calling test fails.
    static bool canRun();
    // The simbox command (its path; $SIMBOX overrides it).
    static std::string command();

    ~SimBox(); // stops the box
    SimBox(const SimBox &) = delete;
    SimBox &operator=(const SimBox &) = delete;

    // Stops the box: no process, mount, loop device or folder of it stays. Idempotent. Reports
    // the command-line violations (see SimBoxOptions::checkCommands) as a test failure first.
    void stop();
    // The command lines the box's shell received after the prompt was set, oldest first.
    std::vector<std::string> commandLines() const;
    // The lines that used a command the box does not have (old userland only).
    std::vector<std::string> commandViolations() const;

    int id() const { return id_; }         // N of 127.0.0.N
    std::string ip() const { return ip_; } // "127.0.0.N"
    std::string user() const { return user_; }
    std::string password() const { return password_; }
    // The host folder of the box root. What the box mounts itself (/tmp, /mnt/usb, /lib, /usr,
    // /dev/mtd, SquashFS mounts) is not in it; use path() for those.
    std::string root() const { return root_; }
    // The host path of a box path, seen as the box sees it (through its mounts).
    std::string path(const std::string &boxPath) const;
    // The control folder: logs (supervisor.log, httpd.log, ftpd.log), faults/, flash.bin.
    std::string controlDir() const { return ctl_; }

    // Files of the box (box paths). readFile throws when the file cannot be read.
    std::string readFile(const std::string &boxPath) const;
    bool exists(const std::string &boxPath) const;
    void writeFile(const std::string &boxPath, const std::string &bytes, mode_t mode = 0644);
    void removeFile(const std::string &boxPath); // a file or a whole folder; missing is fine
    std::vector<std::string> listDir(const std::string &boxPath) const; // sorted, no . and ..

    // The web interface's request log, oldest first.
    std::vector<WebRequest> webRequests() const;
    void clearWebRequests();
    bool inStandby() const; // admin?command=standby was requested since the last boot

    // Fault injection. Every switch holds until changed; new sessions see the new value at once.
    void setFault(const std::string &name, const std::string &value); // names as in simbox
    void clearFaults();
    void refuseLogin(bool on = true);       // every login gets "Login incorrect"
    void stallLogin(LoginStall where);      // LoginStall::None switches it off
    void refuseTelnet(bool on = true);      // telnet connections are closed at once
    void dropTelnetAfterBytes(long long n); // a session ends after n bytes from the box; 0 off
    void refuseFtp(bool on = true);         // FTP connections are closed at once
    void dropFtpAfterCommands(int n);       // an FTP session ends when command n arrives; 0 off
    void dropFtpAfterBytes(long long n);    // ...after n data bytes of one transfer; 0 off
    void setLinkDelayMs(int ms);            // delay of every telnet chunk and FTP reply
    // Holds the box's telnet output back for the link delay (50 ms while it is 0) at `at` bytes
    // after the start of every place where the box sends `mark`, so the program receives that
    // text cut there into two packets; an empty mark switches it off. cutsMade() counts the cuts.
    void cutTelnetOutput(const std::string &mark, int at);
    int cutsMade() const;
    void refuseWebLogin(bool on = true);        // the web interface answers every request with 401
    void setWebDelayMs(int ms);                 // the web interface answers after ms
    void setRebootDelayMs(int ms);              // -1: after a reboot the box stays down
    void fillTmp(long long leaveFreeBytes = 0); // fill /tmp (a reboot empties it again)

    // A session ends after n bytes that follow the first place where the box sent `mark` in it
    // (a point inside a command's output, whatever came before); n 0 switches it off.
    void dropTelnetAfterMark(const std::string &mark, long long n);

    // Flash. The partitions as they are now (also while the box is down).
    std::string cramfsPartition() const; // /dev/mtd/0, 6,291,456 bytes
    std::string jffsPartition() const;   // /dev/mtd/1, 1,835,008 bytes
    std::string flashArea() const;       // /dev/mtd/3, 8,126,464 bytes: CRAMFS then JFFS
    // Writes bytes into the flash area at an offset (no flash rules; for setting up a test).
    void writeFlash(long long offset, const std::string &bytes);
    // Writes that programmed flash that was not erased (empty when every write was clean).
    std::vector<std::string> flashViolations() const;
    // Writes /var into the JFFS partition now (the box also does it at boot and at each telnet
    // connection while no tool has the flash open).
    void syncFlash();

    // Reboots. boots() counts the boots of this instance (1 after start).
    int boots() const;
    std::string state() const; // "up", "rebooting", "down", "bricked", "failed", "stopped"
    void reboot();             // as a line written into /dev/dbox/fp0 would
    // Waits until the box has booted at least `bootNumber` times and is up; false on timeout.
    bool waitForBoot(int bootNumber,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits for the reboot that follows the boot count `bootsBefore` (read it before the
    // operation that reboots the box) to complete.
    bool waitForReboot(int bootsBefore,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        return waitForBoot(bootsBefore + 1, timeout);
    }
    void powerOn(); // brings up a box that stays down (reboot delay -1, or bricked)

    // Media.
    void setUsbStick(UsbStick stick); // plug a stick in (or out); an old stick's files go
    // Host folder with the files of a medium (the hard disk, or the stick's file system on its
    // mountable node, whether mounted or not). Throws for a stick without a file system.
    std::string mediumDir(Medium medium) const;
    // Lays out a multiboot medium: lcdmenu.conf, image folders (Image.info, etc/init.d/rcS, go)
    // and the plug-in files in /var/tuxbox/plugins/.
    void setupMultiboot(Medium medium, const MultibootSetup &setup);

private:
    static std::unique_ptr<SimBox> startOnce(const Options &options);
    SimBox() = default;
    std::string cli(const std::vector<std::string> &args) const;

    int id_ = 0;
    int pid_ = 0;
    std::string ip_;
    std::string user_;
    std::string password_;
    std::string root_;
    std::string view_;
    std::string ctl_;
    bool running_ = false;
    bool checkCommands_ = false;
};

} // namespace bl::test
