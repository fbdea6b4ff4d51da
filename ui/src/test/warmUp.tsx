// Runs before every test file: one throw-away render, so that the first test of a file
// does not pay for compiling React and the DOM on a slow machine.
import { cleanup, render } from "@testing-library/react";
import { beforeAll } from "vitest";

beforeAll(() => {
  render(<div>warm-up</div>);
  cleanup();
});
