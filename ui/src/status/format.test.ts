import { describe, expect, it } from "vitest";
import { formatBytes, formatEta, formatSpeed } from "./format";

describe("formatters", () => {
  it.each([
    [0, "0 B/s"],
    [999, "999 B/s"],
    [1_000, "1 KB/s"],
    [1_500, "2 KB/s"],
    [999_999, "1000 KB/s"],
    [1_000_000, "1.0 MB/s"],
    [1_050_000, "1.1 MB/s"],
    [1_450_000, "1.5 MB/s"],
    [12_340_000, "12.3 MB/s"],
  ])("formatSpeed(%d) is %s", (value, text) => expect(formatSpeed(value)).toBe(text));

  it.each([
    [0, "0 B"],
    [1_023, "1023 B"],
    [1_024, "1 KB"],
    [1_536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1_073_741_823, "1024.0 MB"],
    [1_073_741_824, "1.0 GB"],
    [5_000_000_000, "4.7 GB"],
  ])("formatBytes(%d) is %s", (value, text) => expect(formatBytes(value)).toBe(text));

  it.each([
    [-5, ""],
    [0, ""],
    [1, "1s"],
    [59, "59s"],
    [60, "1m 0s"],
    [3_599, "59m 59s"],
    [3_600, "1h 0m"],
    [3_659, "1h 0m"],
    [90_000, "25h 0m"],
  ])("formatEta(%d) is %j", (value, text) => expect(formatEta(value)).toBe(text));
});
