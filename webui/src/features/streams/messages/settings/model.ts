export interface MessageTransformationSettings {
  dir: string;
  command: string;
  transform_in_lists: boolean;
  override_command: boolean;
  override_dir: boolean;
  override_transform_in_lists: boolean;
}

export interface StreamSettingsDTO {
  realtime_mode_disabled?: boolean | null;
  message_transformation_settings?: Partial<MessageTransformationSettings>;
}

export interface StreamSettingsForm {
  realtime_mode_disabled: boolean | null;
  message_transformation_settings: MessageTransformationSettings;
}

// The form of loaded settings: every field present, missing ones empty.
export function settingsForm(dto: StreamSettingsDTO | undefined): StreamSettingsForm {
  const t = dto?.message_transformation_settings ?? {};
  return {
    realtime_mode_disabled: dto?.realtime_mode_disabled ?? null,
    message_transformation_settings: {
      dir: t.dir ?? "",
      command: t.command ?? "",
      transform_in_lists: t.transform_in_lists ?? false,
      override_command: t.override_command ?? false,
      override_dir: t.override_dir ?? false,
      override_transform_in_lists: t.override_transform_in_lists ?? false,
    },
  };
}
