import { useEffect, useState } from "react";

/**
 * The addresses among `addresses` whose pictures have loaded and been decoded. Each picture is
 * fetched and decoded ahead, off the page, so that an <img> of an address in the set draws at
 * once from what the page already holds. A picture that fails, or whose host never answers, never
 * enters the set: it is never drawn, and so never as a broken one. Loading starts anew when
 * `addresses` changes; pictures still loading for an older list are let go.
 */
export function useDecodedPictures(addresses: readonly string[]): ReadonlySet<string> {
  const [decoded, setDecoded] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => {
    let active = true;
    const pictures = [...new Set(addresses)].filter(Boolean).map((address) => {
      const picture = new Image();
      picture.src = address;
      picture.decode().then(
        () => {
          if (active) setDecoded((done) => (done.has(address) ? done : new Set(done).add(address)));
        },
        () => {},
      );
      return picture;
    });
    return () => {
      active = false;
      for (const picture of pictures) picture.removeAttribute("src");
    };
  }, [addresses]);
  return decoded;
}
