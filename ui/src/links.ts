// The maker's outside addresses opened from the link bar.
export const OUTSIDE_LINKS = {
  register: "https://brask.example/register",
  support: "https://brask.example/support",
  forum: "https://brask.example/forum",
  discord: "https://discord.example/brask",
} as const;
