import { describe, expect, it } from "vitest";
import { defaultFormValues, firstErrorField, formValuesFromDTO, toWire, validate, type FormValues } from "./formModel";
import type { ConnectionDTO } from "../types";

function standard(patch: Partial<FormValues["workConnection"]> = {}): FormValues {
  const v = defaultFormValues();
  v.name = "prod";
  v.workConnection = { ...v.workConnection, contextConnection: false, url: "nats://a:4222", ...patch };
  return v;
}

describe("validate", () => {
  it.each([
    ["a new empty form", defaultFormValues(), { name: "This field is required", "workConnection.contextName": "This field is required" }],
    ["a name over 50 characters", { ...standard(), name: "x".repeat(51) }, { name: "Must be at most 50 characters" }],
    ["a standard side without URL", standard({ url: "" }), { "workConnection.url": "URL is required when not using context connection" }],
    ["user/password without user", standard({ authenticationType: "username_password" }), { "workConnection.username_password.username": "Username is required" }],
    ["token without token", standard({ authenticationType: "token" }), { "workConnection.token": "Token is required" }],
    ["token without token but one stored", standard({ authenticationType: "token", hasToken: true }), {}],
    ["nkey without seed", standard({ authenticationType: "nkey" }), { "workConnection.nkey": "Nkey is required" }],
    ["creds without path", standard({ authenticationType: "credsFile" }), { "workConnection.credsFile": "Credentials file path is required" }],
    ["context by file without path", { ...standard({ contextConnection: true, selectContextBy: "file" }) }, { "workConnection.contextFilePath": "This field is required" }],
    ["user/password without password", standard({ authenticationType: "username_password", username_password: { username: "u", password: "" } }), {}],
  ])("%s", (_name, values, want) => {
    expect(validate(values)).toEqual(want);
  });

  it("lets the system side use the work URL of a standard work side", () => {
    const v = standard();
    v.sysConnectionAvailable = true;
    v.sysConnection = { ...v.sysConnection, contextConnection: false, url: "", useWorkConnectionUrl: true };
    expect(validate(v)).toEqual({});
    v.sysConnection.useWorkConnectionUrl = false;
    expect(validate(v)).toEqual({ "sysConnection.url": "URL is required when not using context connection" });
  });
});

describe("first error of the form", () => {
  const error = { type: "custom", message: "m" };
  it.each([
    ["the name before a side", { workConnection: { url: error }, name: error }, "name", "name"],
    ["work side before system side", { sysConnection: { token: error }, workConnection: { token: error } }, "workConnection.token", "workConnection-token"],
    ["a nested side field", { workConnection: { username_password: { username: error } } }, "workConnection.username_password.username", "workConnection-username"],
    ["a context chosen by name", { sysConnection: { contextName: error } }, "sysConnection.contextName", "sysConnection-context"],
  ])("%s", (_name, errors, path, elementId) => {
    expect(firstErrorField(errors)).toEqual({ path, tab: "general", elementId });
  });

  it("names the tab of a field outside the general tab, and nothing without errors", () => {
    expect(firstErrorField({ kv_settings: { key_listing_disabled: error } })?.tab).toBe("kv");
    expect(firstErrorField({ stream_settings: { message_transformation_settings: { dir: error } } })?.tab).toBe("streams");
    expect(firstErrorField({})).toBeUndefined();
  });
});

describe("wire form", () => {
  it("sends the work URL for a system side that uses it, and no system side when unchecked", () => {
    const v = standard({ authenticationType: "username_password", username_password: { username: "u", password: "p" } });
    expect(toWire(v)).not.toHaveProperty("sys_connection");
    v.sysConnectionAvailable = true;
    v.sysConnection = { ...v.sysConnection, contextConnection: false, url: "ignored" };
    const wire = toWire(v, "id1");
    expect(wire.id).toBe("id1");
    expect(wire.sys_connection!.url).toBe("nats://a:4222");
    expect(wire.work_connection).toMatchObject({
      context_connection: false,
      authentication_type: "username_password",
      username_password: { username: "u", password: "p" },
      valid: true,
    });
    expect(wire.work_connection).not.toHaveProperty("selectContextBy");
  });

  it("loads a stored connection, keeping secrets out of the form", () => {
    const dto: ConnectionDTO = {
      id: "i",
      name: "n",
      valid: true,
      work_connection: {
        context_connection: false,
        url: "nats://h:1",
        authentication_type: "username_password",
        username_password: { username: "u" },
        has_password: true,
      },
      sys_connection: { context_connection: true, context_file_path: "/x.json", url: "nats://h:1" },
    };
    const v = formValuesFromDTO(dto);
    expect(v.workConnection).toMatchObject({ contextConnection: false, url: "nats://h:1", hasPassword: true });
    expect(v.workConnection.username_password).toEqual({ username: "u", password: "" });
    expect(v.sysConnectionAvailable).toBe(true);
    expect(v.sysConnection).toMatchObject({ contextConnection: true, selectContextBy: "file", useWorkConnectionUrl: true });
    expect(v.kv_settings).toEqual({ key_listing_disabled: false });
    // Saving without touching the password sends it empty: the backend keeps the stored one.
    expect(toWire(v, "i").work_connection.username_password).toEqual({ username: "u", password: "" });
  });
});
