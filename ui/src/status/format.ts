// Human-readable speeds (steps of 1,000), sizes (steps of 1,024) and remaining times.

const roundHalfUp = (value: number) => Math.floor(value + 0.5);
const oneDecimal = (value: number, unit: number) => (roundHalfUp((value * 10) / unit) / 10).toFixed(1);

export function formatSpeed(bytesPerSecond: number): string {
  if (bytesPerSecond >= 1_000_000) return `${oneDecimal(bytesPerSecond, 1_000_000)} MB/s`;
  if (bytesPerSecond >= 1_000) return `${roundHalfUp(bytesPerSecond / 1_000)} KB/s`;
  return `${bytesPerSecond} B/s`;
}

const KIB = 1_024;
const MIB = 1_048_576;
const GIB = 1_073_741_824;

export function formatBytes(bytes: number): string {
  if (bytes >= GIB) return `${oneDecimal(bytes, GIB)} GB`;
  if (bytes >= MIB) return `${oneDecimal(bytes, MIB)} MB`;
  if (bytes >= KIB) return `${roundHalfUp(bytes / KIB)} KB`;
  return `${bytes} B`;
}

export function formatEta(seconds: number): string {
  if (seconds <= 0) return "";
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3_600) return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
  return `${Math.floor(seconds / 3_600)}h ${Math.floor((seconds % 3_600) / 60)}m`;
}
