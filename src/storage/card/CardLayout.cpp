/*
 * Turns the scaled integer fields of a GpsRecord into degrees and speed, reading decimal or
 * degree-minute values according to the status byte.
 */
#include "storage/card/CardLayout.h"

namespace kd {

double GpsFractional(uint16_t whole, uint16_t fraction, uint8_t digits) {
    double scale = 1.0;
    // e.g. whole 12, fraction 345 and digits 3 give scale 1000 and the value 12.345.
    for (uint8_t i = 0; i < digits; ++i) scale *= 10.0;
    return whole + fraction / scale;
}

namespace {

double Coordinate(const GpsRecord& r, uint16_t value, uint16_t fraction, uint8_t digits, char hemisphere, char positive,
                  bool negateDecimal) {
    if (r.status == 'B') {
        double v = GpsFractional(value, fraction, digits);
        bool negative = hemisphere == (positive == 'N' ? 'S' : 'W');
        return negateDecimal && negative ? -v : v;
    }
    // For value 3745 and fraction 1234 with 4 digits, the minutes are 45.1234 and the degrees 37 +
    // 45.1234/60, about 37.752, so the fraction belongs to the minutes.
    double minutes = (value % 100) + GpsFractional(0, fraction, digits);
    double degrees = value / 100 + minutes / 60.0;
    // Any hemisphere byte other than the positive one negates, a zero byte included.
    return hemisphere == positive ? degrees : -degrees;
}

}  // namespace

double GpsLatitude(const GpsRecord& r, bool negateDecimal) {
    return Coordinate(r, r.latitude, r.latitudeFraction, r.latitudeDigits, r.northSouth, 'N', negateDecimal);
}

double GpsLongitude(const GpsRecord& r, bool negateDecimal) {
    return Coordinate(r, r.longitude, r.longitudeFraction, r.longitudeDigits, r.eastWest, 'E', negateDecimal);
}

double GpsSpeed(const GpsRecord& r) {
    double v = GpsFractional(r.speed, r.speedFraction, r.speedDigits);
    return r.status == 'A' ? v * 1.852 : v;
}

}  // namespace kd
