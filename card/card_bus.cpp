#include "card/card_bus.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/orx_error.h"

namespace orx {

namespace {

void real_sleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

template <std::size_t... I>
std::array<Card, MAX_CARDS> numbered_cards(CardBus& bus, std::index_sequence<I...>) {
  return {Card(bus, static_cast<std::int32_t>(I + 1))...};
}

}  // namespace

Card::Card(CardBus& bus, std::int32_t number) : bus_(&bus), number_(number) {
  // At program start slot N names device N-1.
  slot.DeviceIndex = static_cast<std::uint32_t>(number - 1);
}

FtdiDriver& Card::driver() const { return bus_->driver(); }

CardBus::CardBus(FtdiDriver* driver)
    : sleep_ms(real_sleep), driver_(driver), cards_(numbered_cards(*this, std::make_index_sequence<MAX_CARDS>{})) {}

Card& CardBus::card(std::int32_t number) {
  if (number < 1 || number > MAX_CARDS) throw RangeError(range_check_message());
  return cards_[static_cast<std::size_t>(number - 1)];
}

FtdiDriver& CardBus::driver() const {
  if (!driver_) throw std::logic_error("no USB driver installed");
  return *driver_;
}

ChannelImage* channel_image_for(CardRecord& record, std::int32_t channel) {
  if (record.model->memory.channel_ignored) return &record.channel_images[0];
  if (channel == 1 || channel == 2) return &record.channel_images[static_cast<std::size_t>(channel - 1)];
  return nullptr;
}

void forget_channel_images(CardRecord& record) { record.channel_images.fill(ChannelImage{}); }

void strand_channel_images(CardRecord& record) {
  for (ChannelImage& image : record.channel_images) {
    const std::uint64_t left = image.holds_samples() ? image.total_samples() : image.stranded_samples;
    image = ChannelImage{};
    image.stranded_samples = left;
  }
}

void CardBus::install_driver(std::unique_ptr<FtdiDriver> driver) {
  driver_ = driver.get();
  owned_driver_ = std::move(driver);
}

}  // namespace orx
