// Simulated ports: a device model at the far end of the line, paced on the
// reactor's clock with one-shot timers set to the model's next byte.
#include "platform/comm/sim_port.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/comm/port_device.h"
#include "platform/events/reactor.h"
#include "platform/text/system_reason.h"

namespace nuv {
namespace {
// Read each time a port is opened, so a change reaches only ports opened afterwards. Null selects
// sim::MakeDeviceModel, which also gets the message language; a factory set here does not.
SimModelFactory modelFactory = nullptr;
}

void CommSetSimModelFactory(SimModelFactory factory) {
    modelFactory = factory;
}

} // namespace nuv

namespace nuv::comm {
namespace {

char parityLetter(uint8_t parity) {
    switch (parity) {
    case ODDPARITY:
        return 'o';
    case EVENPARITY:
        return 'e';
    case MARKPARITY:
        return 'm';
    case SPACEPARITY:
        return 's';
    default:
        return 'n';
    }
}

// Counts in half bits so that one and a half stays a whole number: ONE5STOPBITS gives 3,
// TWOSTOPBITS 4, anything else 2.
uint8_t stopBitsTimes2(uint8_t stopBits) {
    switch (stopBits) {
    case ONE5STOPBITS:
        return 3;
    case TWOSTOPBITS:
        return 4;
    default:
        return 2;
    }
}

// Bytes go from the model into sent_, and read() copies them out from sentAt_ on. There is no
// descriptor to wait on, so the timer alone wakes the watcher: whatever may move the model's next
// byte must end in schedule().
class SimDevice final : public PortDevice {
  public:
    SimDevice(std::unique_ptr<sim::DeviceModel> model, std::string spec)
        : model_(std::move(model)), spec_(std::move(spec)) {}

    // The timer's callback holds this, so it must be cancelled before the object goes.
    ~SimDevice() override { unwatch(); }

    int16_t applyLine(const DCB& dcb, std::string&) override {
        sim::LineSettings line;
        line.baud = dcb.BaudRate;
        line.dataBits = dcb.ByteSize;
        line.parity = parityLetter(dcb.Parity);
        line.stopBitsTimes2 = stopBitsTimes2(dcb.StopBits);
        model_->setLine(line, events::NowUs());
        schedule();
        return 0;
    }

    void setInitialLines(bool dtr, bool rts) override {
        lines_.dtr = dtr;
        lines_.rts = rts;
        model_->setModemLines(lines_, events::NowUs());
        schedule();
    }

    // The model takes both lines together, so lines_ keeps the one that is not being changed.
    int32_t setModemLine(ModemLine line, bool on) override {
        (line == ModemLine::Dtr ? lines_.dtr : lines_.rts) = on;
        model_->setModemLines(lines_, events::NowUs());
        schedule();
        return 0;
    }

    int32_t setOutputFlow(bool) override { return 0; }

    long read(uint8_t* buffer, size_t size) override {
        // The model is asked only when all earlier bytes are read: 10 bytes read with size 4 come
        // out as 4, 4 and 2 before the next request.
        if (sentAt_ == sent_.size())
            takeFromModel();
        size_t n = std::min(size, sent_.size() - sentAt_);
        if (n > 0) {
            std::memcpy(buffer, sent_.data() + sentAt_, n);
            sentAt_ += n;
            return static_cast<long>(n);
        }
        // Reached only with nothing left to copy, so bytes sent before a hang-up are delivered
        // ahead of the -1.
        return model_->hungUp() ? -1 : 0;
    }

    long write(const uint8_t* buffer, size_t size) override {
        model_->receive(std::span<const uint8_t>(buffer, size), events::NowUs());
        schedule();
        return static_cast<long>(size);
    }

    std::string goneReason() const override {
        return InMessageLanguage("the simulated device hung up",
                                 "urządzenie symulowane zakończyło połączenie");
    }

    void watch(std::function<void()> onInput) override {
        onInput_ = std::move(onInput);
        watching_ = true;
        schedule();
    }

    void unwatch() override {
        watching_ = false;
        cancel();
    }

    events::Waitable inputFd() const override { return events::kNoWaitable; }

    int64_t msUntilInput() const override {
        // Unread bytes and a hang-up both count as input due now; -1 below means that no time is
        // known.
        if (sentAt_ < sent_.size() || model_->hungUp())
            return 0;
        std::optional<uint64_t> next = model_->nextByteAt();
        if (!next)
            return -1;
        uint64_t now = events::NowUs();
        // Rounds up so that the timer does not fire before the byte is due: 1000 µs gives 1 ms,
        // 1001 µs gives 2. Testing for a past time first keeps the unsigned subtraction from
        // wrapping.
        return *next <= now ? 0 : static_cast<int64_t>((*next - now + 999) / 1000);
    }

    sim::DeviceModel* simModel() override { return model_.get(); }
    void modelChanged() override { schedule(); }

  private:
    void takeFromModel() {
        // fire() can come here with bytes still unread; these must stay, and sentAt_ with them.
        if (sentAt_ == sent_.size()) {
            sent_.clear();
            sentAt_ = 0;
        }
        model_->advance(events::NowUs(), sent_);
    }

    void cancel() {
        if (timer_ >= 0)
            events::CancelTimer(timer_);
        timer_ = -1;
    }

    // One timer at the model's next byte; none while nothing is scheduled.
    void schedule() {
        cancel();
        if (!watching_)
            return;
        int64_t ms = msUntilInput();
        if (ms < 0)
            return;
        // A model whose next byte is already due but that gave none last time
        // is not asked again at once: that would spin.
        if (ms == 0 && emptyFire_)
            ms = 1;
        timer_ = events::StartTimer(ms, [this] { fire(); });
    }

    void fire() {
        // The one-shot timer is spent: with its id kept, the test at the end would take it for a
        // pending one and the port would fall silent.
        timer_ = -1;
        size_t before = sent_.size() - sentAt_;
        takeFromModel();
        // Compares unread counts: 3 before and 3 after means the model gave nothing, so schedule()
        // turns a wait of 0 into 1 ms.
        emptyFire_ = sent_.size() - sentAt_ == before && !model_->hungUp();
        auto callback = onInput_; // the callback may unwatch the port (never close it)
        callback();
        // The callback may have written to the port or changed a line, which has already set a new
        // timer.
        if (watching_ && timer_ < 0)
            schedule();
    }

    std::unique_ptr<sim::DeviceModel> model_;
    std::string spec_;
    sim::ModemLines lines_;
    std::vector<uint8_t> sent_;
    size_t sentAt_ = 0;
    std::function<void()> onInput_;
    bool watching_ = false;
    bool emptyFire_ = false;
    events::TimerId timer_ = -1;
};

} // namespace

// failure is filled in only when nullptr is returned, with the model maker's own error at the end
// of the message.
std::unique_ptr<PortDevice> OpenSimDevice(const std::string& spec, Failure& failure) {
    std::string error;
    sim::SpecLanguage language = MessageLanguage() == Language::Polish ? sim::SpecLanguage::Polish
                                                                       : sim::SpecLanguage::English;
    std::unique_ptr<sim::DeviceModel> model = modelFactory != nullptr
                                                  ? modelFactory(spec, error)
                                                  : sim::MakeDeviceModel(spec, error, language);
    if (model == nullptr) {
        failure = {FailureKind::NoSuchThing, "sim:" + spec,
                   "sim:" + spec +
                       InMessageLanguage(" is no simulated device: ",
                                         " nie jest urządzeniem symulowanym: ") +
                       error};
        return nullptr;
    }
    return std::make_unique<SimDevice>(std::move(model), spec);
}

} // namespace nuv::comm
