import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { DailyReminderSettings } from "../src/panels/settings/DailyReminderSettings";

let ws: Workspace;
beforeEach(() => {
  ws = new Workspace("reminder-settings");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(cleanup);

const field = () => screen.getByRole("textbox", { name: "Daily reminder" }) as HTMLTextAreaElement;
const type = (value: string) => fireEvent.change(field(), { target: { value } });

describe("the daily reminder editor", () => {
  it("keeps a first space while the stored text is removed, then stores what follows", () => {
    render(<DailyReminderSettings />);
    expect(field().placeholder).toBe("What must you remember? What deserves your attention now?");
    expect(field().getAttribute("rows")).toBe("7");
    type(" ");
    expect(field().value).toBe(" ");
    expect(ws.dailyReminder()).toBe("");
    type(" a");
    expect(field().value).toBe(" a");
    expect(ws.dailyReminder()).toBe(" a");
    expect(screen.getByText("2 of 400 characters")).toBeTruthy();
  });

  it("keeps the caret of an edit in the middle", async () => {
    ws.setDailyReminder("hello world");
    render(<DailyReminderSettings />);
    const el = field();
    const user = userEvent.setup();
    await user.click(el);
    el.setSelectionRange(5, 5);
    await user.keyboard(",");
    expect(ws.dailyReminder()).toBe("hello, world");
    expect(el.value).toBe("hello, world");
    expect(el.selectionStart).toBe(6);
  });

  it("keeps 400 of 500 pasted characters and counts an emoji once", () => {
    render(<DailyReminderSettings />);
    type("😀" + "x".repeat(499));
    expect([...ws.dailyReminder()]).toHaveLength(400);
    expect(field().value).toBe(ws.dailyReminder());
    expect(screen.getByText("400 of 400 characters")).toBeTruthy();
    type("😀");
    expect(screen.getByText("1 of 400 characters")).toBeTruthy();
  });

  it("takes a change made elsewhere", () => {
    render(<DailyReminderSettings />);
    type("mine");
    act(() => void ws.setDailyReminder("from another device"));
    expect(field().value).toBe("from another device");
  });
});
