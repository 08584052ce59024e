/*
 * Turns a raw reply into a car and a time, checking its length and validity before a field is read
 * and the car number after.
 */
#include "timing/passage.h"

#include "timing/cars.h"
#include "timing/telegram.h"

namespace timing {

std::optional<Passage> passageFromReply(std::string_view reply) {
    if (reply.size() >= telegram::TooLongLength || !telegram::IsValidTelegram(reply))
        return std::nullopt;
    const std::int32_t time = telegram::TelegramTime(reply);
    const std::int32_t car = telegram::TelegramCar(reply);
    if (!isTableCar(car))
        return std::nullopt;
    return Passage{car, time};
}

} // namespace timing
