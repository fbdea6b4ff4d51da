#pragma once
// JSON text for a double.
#include <string>

namespace brask::json {

// The shortest decimal text that reads back to exactly `value`, always marked as a
// fraction: 100.0, 20.35928143712575, 0.0001, 1.5e-7, 1e21. Plain notation for
// decimal exponents from -5 to 15, scientific outside; "null" when not finite.
std::string number_text(double value);

}  // namespace brask::json
