// Every built-in family at its fixed place, as the start-up registers them:
// each name at its index with its argument count, the names whose
// implementation is not built yet included, so bytecode and compiled game
// code resolve to the same indices whatever is built; and every name on the
// shared placeholder answering, when called, with its own name.
#include "BuiltinsTest.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Run/Quillfire.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"

#include <cstring>
#include <string>
#include <vector>

namespace bttest {
namespace {

struct Expected {
  const char *name;
  int args;
};

// The families' names and argument counts in registration order.
const Expected kGame[] = {
    {"move_random", 2}, {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2},
    {"move_snap", 2}, {"move_towards_point", 3}, {"move_contact", 1}, {"move_contact_solid", 2},
    {"move_contact_all", 2}, {"move_outside_solid", 2}, {"move_outside_all", 2}, {"move_bounce", 1},
    {"move_bounce_solid", 1}, {"move_bounce_all", 1}, {"move_wrap", 3}, {"motion_set", 2}, {"motion_add", 2},
    {"distance_to_point", 2}, {"distance_to_object", 1}, {"path_start", 4}, {"path_end", 0},
    {"mp_linear_step", 4}, {"mp_linear_path", 5}, {"mp_linear_step_object", 4}, {"mp_linear_path_object", 5},
    {"mp_potential_settings", 4}, {"mp_potential_step", 4}, {"mp_potential_path", 6},
    {"mp_potential_step_object", 4}, {"mp_potential_path_object", 6}, {"mp_grid_create", 6},
    {"mp_grid_destroy", 1}, {"mp_grid_clear_all", 1}, {"mp_grid_clear_cell", 3},
    {"mp_grid_clear_rectangle", 5}, {"mp_grid_add_cell", 3}, {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3}, {"mp_grid_path", 7}, {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 2}, {"collision_point", 5}, {"collision_rectangle", 7}, {"collision_circle", 6},
    {"collision_ellipse", 7}, {"collision_line", 7}, {"instance_find", 2}, {"instance_exists", 1},
    {"instance_number", 1}, {"instance_position", 3}, {"instance_nearest", 3}, {"instance_furthest", 3},
    {"instance_place", 3}, {"instance_create", 3}, {"instance_copy", 1}, {"instance_change", 2},
    {"instance_destroy", 0}, {"instance_sprite", 1}, {"position_empty", 2}, {"position_meeting", 3},
    {"position_destroy", 2}, {"position_change", 4}, {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6}, {"instance_activate_all", 0},
    {"instance_activate_object", 1}, {"instance_activate_region", 5}, {"room_goto", 1},
    {"room_goto_previous", 0}, {"room_goto_next", 0}, {"room_previous", 1}, {"room_next", 1},
    {"room_restart", 0}, {"game_end", 0}, {"game_restart", 0}, {"game_load", 1}, {"game_save", 1},
    {"game_save_buffer", 1}, {"game_load_buffer", 1}, {"transition_define", 2}, {"transition_exists", 1},
    {"sleep", 1}, {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5},
    {"rectangle_in_rectangle", 8}, {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
};

const Expected kMath[] = {
    {"is_real", 1}, {"is_string", 1}, {"is_array", 1}, {"is_undefined", 1}, {"is_int32", 1}, {"is_int64", 1},
    {"is_ptr", 1}, {"is_vec3", 1}, {"is_vec4", 1}, {"is_matrix", 1}, {"array_length_1d", 1},
    {"array_length_2d", 2}, {"array_height_2d", 1}, {"array_get", 2}, {"array_set", 3}, {"array_set_pre", 3},
    {"array_set_post", 3}, {"array_get_2D", 3}, {"array_set_2D", 4}, {"array_set_2D_pre", 4},
    {"array_set_2D_post", 4}, {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2},
    {"random_set_seed", 1}, {"random_get_seed", 0}, {"randomize", 0}, {"abs", 1}, {"round", 1}, {"floor", 1},
    {"ceil", 1}, {"sign", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1}, {"exp", 1}, {"ln", 1}, {"log2", 1},
    {"log10", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1}, {"arccos", 1}, {"arctan", 1},
    {"arctan2", 2}, {"dsin", 1}, {"dcos", 1}, {"dtan", 1}, {"darcsin", 1}, {"darccos", 1}, {"darctan", 1},
    {"darctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2}, {"logn", 2}, {"min", -1}, {"max", -1},
    {"min3", 3}, {"max3", 3}, {"mean", -1}, {"median", -1}, {"choose", -1}, {"clamp", 3}, {"lerp", 3},
    {"real", 1}, {"string", 1}, {"int64", 1}, {"ptr", 1}, {"string_format", 3}, {"chr", 1}, {"ansi_char", 1},
    {"ord", 1}, {"string_length", 1}, {"string_pos", 2}, {"string_copy", 3}, {"string_char_at", 2},
    {"string_ord_at", 2}, {"string_byte_length", 1}, {"string_byte_at", 2}, {"string_set_byte_at", 3},
    {"string_delete", 3}, {"string_insert", 3}, {"string_lower", 1}, {"string_upper", 1},
    {"string_repeat", 2}, {"string_letters", 1}, {"string_digits", 1}, {"string_lettersdigits", 1},
    {"string_replace", 3}, {"string_replace_all", 3}, {"string_count", 2}, {"point_distance", 4},
    {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2}, {"point_distance_3d", 6},
    {"dot_product", 4}, {"dot_product_normalised", 4}, {"dot_product_3d", 6},
    {"dot_product_3d_normalised", 6}, {"math_set_epsilon", 1}, {"math_get_epsilon", 0},
    {"angle_difference", 2},
};

const Expected kGraphic[] = {
    {"draw_set_colour", 1}, {"draw_set_color", 1}, {"draw_set_alpha", 1}, {"draw_get_colour", 0},
    {"draw_get_color", 0}, {"draw_get_alpha", 0}, {"make_colour", 3}, {"make_color", 3},
    {"make_colour_rgb", 3}, {"make_color_rgb", 3}, {"make_colour_hsv", 3}, {"make_color_hsv", 3},
    {"colour_get_red", 1}, {"color_get_red", 1}, {"colour_get_green", 1}, {"color_get_green", 1},
    {"colour_get_blue", 1}, {"color_get_blue", 1}, {"colour_get_hue", 1}, {"color_get_hue", 1},
    {"colour_get_saturation", 1}, {"color_get_saturation", 1}, {"colour_get_value", 1},
    {"color_get_value", 1}, {"merge_colour", 3}, {"merge_color", 3}, {"draw_set_blend_mode", 1},
    {"draw_set_blend_mode_ext", 2}, {"draw_set_colour_write_enable", 4}, {"draw_set_color_write_enable", 4},
    {"draw_set_alpha_test", 1}, {"draw_get_alpha_test", 0}, {"draw_set_alpha_test_ref_value", 1},
    {"draw_get_alpha_test_ref_value", 0}, {"draw_clear", 1}, {"draw_clear_alpha", 2},
    {"draw_set_circle_precision", 1}, {"draw_point", 2}, {"draw_point_colour", 3}, {"draw_point_color", 3},
    {"draw_line", 4}, {"draw_line_width", 5}, {"draw_line_colour", 6}, {"draw_line_color", 6},
    {"draw_line_width_colour", 7}, {"draw_line_width_color", 7}, {"draw_rectangle", 5},
    {"draw_rectangle_colour", 9}, {"draw_rectangle_color", 9}, {"draw_roundrect", 5},
    {"draw_roundrect_ext", 7}, {"draw_roundrect_colour", 7}, {"draw_roundrect_color", 7},
    {"draw_roundrect_colour_ext", 9}, {"draw_roundrect_color_ext", 9}, {"draw_triangle", 7},
    {"draw_triangle_colour", 10}, {"draw_triangle_color", 10}, {"draw_circle", 4}, {"draw_circle_colour", 6},
    {"draw_circle_color", 6}, {"draw_ellipse", 5}, {"draw_ellipse_colour", 7}, {"draw_ellipse_color", 7},
    {"draw_arrow", 5}, {"draw_button", 5}, {"draw_healthbar", 11}, {"draw_path", 4},
    {"draw_primitive_begin", 1}, {"draw_primitive_begin_texture", 2}, {"draw_primitive_end", 0},
    {"draw_vertex", 2}, {"draw_vertex_colour", 4}, {"draw_vertex_color", 4}, {"draw_vertex_texture", 4},
    {"draw_vertex_texture_colour", 6}, {"draw_vertex_texture_color", 6}, {"draw_set_font", 1},
    {"draw_set_halign", 1}, {"draw_set_valign", 1}, {"string_width", 1}, {"string_height", 1},
    {"string_width_ext", 3}, {"string_height_ext", 3}, {"draw_text", 3}, {"draw_text_ext", 5},
    {"draw_text_transformed", 6}, {"draw_text_ext_transformed", 8}, {"draw_text_colour", 8},
    {"draw_text_color", 8}, {"draw_text_ext_colour", 10}, {"draw_text_ext_color", 10},
    {"draw_text_transformed_colour", 11}, {"draw_text_transformed_color", 11},
    {"draw_text_ext_transformed_colour", 13}, {"draw_text_ext_transformed_color", 13},
    {"display_get_width", 0}, {"display_get_height", 0}, {"display_get_colordepth", 0},
    {"display_get_frequency", 0}, {"display_get_orientation", 0}, {"display_set_size", 2},
    {"display_set_colordepth", 1}, {"display_set_frequency", 1}, {"display_set_all", 4},
    {"display_test_all", 4}, {"display_reset", 1}, {"display_mouse_get_x", 0}, {"display_mouse_get_y", 0},
    {"display_mouse_set", 2}, {"window_set_visible", 1}, {"window_get_visible", 0},
    {"window_set_fullscreen", 1}, {"window_get_fullscreen", 0}, {"window_set_showborder", 1},
    {"window_get_showborder", 0}, {"window_set_showicons", 1}, {"window_get_showicons", 0},
    {"window_set_stayontop", 1}, {"window_get_stayontop", 0}, {"window_set_sizeable", 1},
    {"window_get_sizeable", 0}, {"window_set_caption", 1}, {"window_get_caption", 0},
    {"window_set_cursor", 1}, {"window_get_cursor", 0}, {"window_set_color", 1}, {"window_set_colour", 1},
    {"window_get_color", 0}, {"window_get_colour", 0}, {"window_set_min_width", 1},
    {"window_set_max_width", 1}, {"window_set_min_height", 1}, {"window_set_max_height", 1},
    {"window_set_position", 2}, {"window_set_size", 2}, {"window_set_rectangle", 4}, {"window_center", 0},
    {"window_default", 0}, {"window_get_x", 0}, {"window_get_y", 0}, {"window_get_width", 0},
    {"window_get_height", 0}, {"window_get_visible_rects", 4}, {"window_mouse_get_x", 0},
    {"window_mouse_get_y", 0}, {"window_mouse_set", 2}, {"window_view_mouse_get_x", 1},
    {"window_view_mouse_get_y", 1}, {"window_view_mouse_set", 3}, {"window_views_mouse_get_x", 0},
    {"window_views_mouse_get_y", 0}, {"window_views_mouse_set", 2}, {"screen_save", 1},
    {"screen_save_part", 5}, {"draw_getpixel", 2}, {"draw_getpixel_ext", 2}, {"sprite_get_texture", 2},
    {"sprite_get_uvs", 2}, {"background_get_texture", 1}, {"background_get_uvs", 1}, {"font_get_texture", 1},
    {"font_get_uvs", 1}, {"texture_exists", 1}, {"texture_get_width", 1}, {"texture_get_height", 1},
    {"texture_set_interpolation", 1}, {"texture_set_interpolation_ext", 2}, {"texture_set_blending", 1},
    {"texture_set_repeat", 1}, {"texture_set_repeat_ext", 2}, {"texture_preload", 1},
    {"texture_set_priority", 2}, {"draw_self", 0}, {"draw_sprite", 4}, {"draw_sprite_ext", 9},
    {"draw_sprite_pos", 11}, {"draw_sprite_part", 8}, {"draw_sprite_part_ext", 12},
    {"draw_sprite_general", 16}, {"draw_sprite_stretched", 6}, {"draw_sprite_stretched_ext", 8},
    {"draw_sprite_tiled", 4}, {"draw_sprite_tiled_ext", 8}, {"draw_background", 3},
    {"draw_background_ext", 8}, {"draw_background_part", 7}, {"draw_background_part_ext", 11},
    {"draw_background_general", 15}, {"draw_background_stretched", 5}, {"draw_background_stretched_ext", 7},
    {"draw_background_tiled", 3}, {"draw_background_tiled_ext", 7}, {"tile_get_x", 1}, {"tile_get_y", 1},
    {"tile_get_left", 1}, {"tile_get_top", 1}, {"tile_get_width", 1}, {"tile_get_height", 1},
    {"tile_get_depth", 1}, {"tile_get_visible", 1}, {"tile_get_xscale", 1}, {"tile_get_yscale", 1},
    {"tile_get_blend", 1}, {"tile_get_alpha", 1}, {"tile_get_background", 1}, {"tile_set_position", 3},
    {"tile_set_visible", 2}, {"tile_set_background", 2}, {"tile_set_region", 5}, {"tile_set_depth", 2},
    {"tile_set_scale", 3}, {"tile_set_blend", 2}, {"tile_set_alpha", 2}, {"tile_add", 8}, {"tile_delete", 1},
    {"tile_exists", 1}, {"tile_get_count", 0}, {"tile_get_id", 1}, {"tile_get_ids", 0},
    {"tile_get_ids_at_depth", 1}, {"tile_layer_hide", 1}, {"tile_layer_show", 1}, {"tile_layer_delete", 1},
    {"tile_layer_shift", 3}, {"tile_layer_find", 3}, {"tile_layer_delete_at", 3}, {"tile_layer_depth", 2},
    {"surface_create", 2}, {"surface_create_ext", 3}, {"surface_resize", 3}, {"surface_exists", 1},
    {"surface_free", 1}, {"surface_get_width", 1}, {"surface_get_height", 1}, {"surface_get_texture", 1},
    {"surface_set_target", 1}, {"surface_set_target_ext", 2}, {"surface_reset_target", 0},
    {"draw_surface", 3}, {"draw_surface_ext", 8}, {"draw_surface_part", 7}, {"draw_surface_part_ext", 11},
    {"draw_surface_general", 15}, {"draw_surface_stretched", 5}, {"draw_surface_stretched_ext", 7},
    {"draw_surface_tiled", 3}, {"draw_surface_tiled_ext", 7}, {"surface_save", 2}, {"surface_save_part", 6},
    {"surface_getpixel", 3}, {"surface_getpixel_ext", 3}, {"surface_copy", 4}, {"surface_copy_part", 8},
    {"skeleton_animation_set", 1}, {"skeleton_animation_set_ext", 2}, {"skeleton_animation_get", 0},
    {"skeleton_animation_get_ext", 1}, {"skeleton_animation_mix", 3}, {"skeleton_animation_clear", 1},
    {"skeleton_animation_get_duration", 1}, {"skeleton_skin_set", 1}, {"skeleton_skin_get", 2},
    {"skeleton_attachment_set", 2}, {"skeleton_attachment_get", 2}, {"skeleton_attachment_create", 8},
    {"skeleton_collision_draw_set", 1}, {"skeleton_bone_data_get", 2}, {"skeleton_bone_data_set", 2},
    {"skeleton_bone_state_get", 2}, {"skeleton_bone_state_set", 2}, {"draw_skeleton", 11},
    {"draw_skeleton_time", 11}, {"draw_skeleton_collision", 9}, {"skeleton_animation_list", 2},
    {"skeleton_skin_list", 2}, {"skeleton_slot_data", 2}, {"draw_enable_drawevent", 1},
    {"draw_enable_swf_aa", 1}, {"draw_set_swf_aa_level", 1}, {"draw_get_swf_aa_level", 0},
    {"shader_enable_corner_id", 1},
};

const Expected kAction[] = {
    {"action_path_old", 3}, {"action_set_sprite", 2}, {"action_draw_font", 1}, {"action_draw_font_old", 6},
    {"action_fill_color", 1}, {"action_fill_colour", 1}, {"action_line_color", 1}, {"action_line_colour", 1},
    {"action_highscore", 0}, {"action_set_relative", 1}, {"action_move", 2}, {"action_set_motion", 2},
    {"action_set_hspeed", 1}, {"action_set_vspeed", 1}, {"action_set_gravity", 2}, {"action_set_friction", 1},
    {"action_move_point", 3}, {"action_move_to", 2}, {"action_move_start", 0}, {"action_move_random", 2},
    {"action_snap", 2}, {"action_wrap", 1}, {"action_reverse_xdir", 0}, {"action_reverse_ydir", 0},
    {"action_move_contact", 3}, {"action_bounce", 2}, {"action_path", 4}, {"action_path_end", 0},
    {"action_path_position", 1}, {"action_path_speed", 1}, {"action_linear_step", 4},
    {"action_potential_step", 4}, {"action_kill_object", 0}, {"action_create_object", 3},
    {"action_create_object_motion", 5}, {"action_create_object_random", 6}, {"action_change_object", 2},
    {"action_kill_position", 2}, {"action_sprite_set", 3}, {"action_sprite_transform", 4},
    {"action_sprite_color", 2}, {"action_sprite_colour", 2}, {"action_sound", 2}, {"action_end_sound", 1},
    {"action_if_sound", 1}, {"action_another_room", 1}, {"action_current_room", 0},
    {"action_previous_room", 0}, {"action_next_room", 0}, {"action_if_previous_room", 0},
    {"action_if_next_room", 0}, {"action_set_alarm", 2}, {"action_sleep", 2}, {"action_set_timeline", 2},
    {"action_set_timeline_position", 1}, {"action_set_timeline_speed", 1}, {"action_timeline_set", 4},
    {"action_timeline_start", 0}, {"action_timeline_pause", 0}, {"action_timeline_stop", 0},
    {"action_message", 1}, {"action_show_info", 0}, {"action_show_video", 3}, {"action_end_game", 0},
    {"action_restart_game", 0}, {"action_save_game", 1}, {"action_load_game", 1},
    {"action_replace_sprite", 3}, {"action_replace_sound", 2}, {"action_replace_background", 2},
    {"action_if_empty", 3}, {"action_if_collision", 3}, {"action_if", 1}, {"action_if_number", 3},
    {"action_if_object", 3}, {"action_if_question", 1}, {"action_if_dice", 1}, {"action_if_mouse", 1},
    {"action_if_aligned", 2}, {"action_execute_script", 6}, {"action_inherited", 0},
    {"action_if_variable", 3}, {"action_draw_variable", 3}, {"action_set_score", 1}, {"action_if_score", 2},
    {"action_draw_score", 3}, {"action_highscore_show", 11}, {"action_highscore_clear", 0},
    {"action_set_life", 1}, {"action_if_life", 2}, {"action_draw_life", 3}, {"action_draw_life_images", 3},
    {"action_set_health", 1}, {"action_if_health", 2}, {"action_draw_health", 6}, {"action_set_caption", 6},
    {"action_partsyst_create", 1}, {"action_partsyst_destroy", 0}, {"action_partsyst_clear", 0},
    {"action_parttype_create_old", 6}, {"action_parttype_create", 6}, {"action_parttype_color", 6},
    {"action_parttype_colour", 6}, {"action_parttype_life", 3}, {"action_parttype_speed", 6},
    {"action_parttype_gravity", 3}, {"action_parttype_secondary", 5}, {"action_partemit_create", 6},
    {"action_partemit_destroy", 1}, {"action_partemit_burst", 3}, {"action_partemit_stream", 3},
    {"action_cd_play", 2}, {"action_cd_stop", 0}, {"action_cd_pause", 0}, {"action_cd_resume", 0},
    {"action_cd_present", 0}, {"action_cd_playing", 0}, {"action_set_cursor", 2}, {"action_webpage", 1},
    {"action_draw_sprite", 4}, {"action_draw_background", 4}, {"action_draw_text", 3},
    {"action_draw_text_transformed", 6}, {"action_draw_rectangle", 5}, {"action_draw_gradient_hor", 6},
    {"action_draw_gradient_vert", 6}, {"action_draw_ellipse", 5}, {"action_draw_ellipse_gradient", 6},
    {"action_draw_line", 4}, {"action_draw_arrow", 5}, {"action_color", 1}, {"action_colour", 1},
    {"action_font", 2}, {"action_fullscreen", 1}, {"action_snapshot", 1}, {"action_effect", 6},
};

const Expected kFile[] = {
    {"file_bin_open", 2}, {"file_bin_rewrite", 1}, {"file_bin_close", 1}, {"file_bin_position", 1},
    {"file_bin_size", 1}, {"file_bin_seek", 2}, {"file_bin_read_byte", 1}, {"file_bin_write_byte", 2},
    {"file_text_open_from_string", 1}, {"file_text_open_read", 1}, {"file_text_open_write", 1},
    {"file_text_open_append", 1}, {"file_text_close", 1}, {"file_text_read_string", 1},
    {"file_text_read_real", 1}, {"file_text_readln", 1}, {"file_text_eof", 1}, {"file_text_eoln", 1},
    {"file_text_write_string", 2}, {"file_text_write_real", 2}, {"file_text_writeln", 1},
    {"file_open_read", 1}, {"file_open_write", 1}, {"file_open_append", 1}, {"file_close", 0},
    {"file_read_string", 0}, {"file_read_real", 0}, {"file_readln", 0}, {"file_eof", 0},
    {"file_write_string", 1}, {"file_write_real", 1}, {"file_writeln", 0}, {"file_exists", 1},
    {"file_delete", 1}, {"file_rename", 2}, {"file_copy", 2}, {"directory_exists", 1},
    {"directory_create", 1}, {"directory_destroy", 1}, {"file_find_first", 2}, {"file_find_next", 0},
    {"file_find_close", 0}, {"file_attributes", 2}, {"filename_name", 1}, {"filename_path", 1},
    {"filename_dir", 1}, {"filename_drive", 1}, {"filename_ext", 1}, {"filename_change_ext", 2},
    {"execute_program", 3}, {"execute_shell", 2}, {"parameter_count", 0}, {"parameter_string", 1},
    {"environment_get_variable", 1}, {"registry_write_string", 2}, {"registry_write_real", 2},
    {"registry_read_string", 1}, {"registry_read_real", 1}, {"registry_exists", 1},
    {"registry_write_string_ext", 3}, {"registry_write_real_ext", 3}, {"registry_read_string_ext", 2},
    {"registry_read_real_ext", 2}, {"registry_exists_ext", 2}, {"registry_set_root", 1},
    {"ini_open_from_string", 1}, {"ini_open", 1}, {"ini_close", 0}, {"ini_read_string", 3},
    {"ini_read_real", 3}, {"ini_write_string", 3}, {"ini_write_real", 3}, {"ini_key_exists", 2},
    {"ini_section_exists", 1}, {"ini_key_delete", 2}, {"ini_section_delete", 1}, {"http_post_string", 2},
    {"http_get", 1}, {"http_get_file", 2}, {"http_request", 4}, {"json_encode", 1}, {"json_decode", 1},
    {"zip_unzip", 2},
};

const Expected kResource[] = {
    {"sprite_name", 1}, {"sprite_exists", 1}, {"sprite_get_name", 1}, {"sprite_get_number", 1},
    {"sprite_get_width", 1}, {"sprite_get_height", 1}, {"sprite_get_transparent", 1},
    {"sprite_get_smooth", 1}, {"sprite_get_preload", 1}, {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1},
    {"sprite_get_bbox_mode", 1}, {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1},
    {"sprite_get_bbox_top", 1}, {"sprite_get_bbox_bottom", 1}, {"sprite_get_precise", 1},
    {"sprite_collision_mask", 9}, {"sprite_set_cache_size", 2}, {"sprite_set_cache_size_ext", 3},
    {"font_set_cache_size", 2}, {"sprite_get_tpe", 2}, {"sprite_set_offset", 3}, {"sprite_set_bbox_mode", 2},
    {"sprite_set_bbox", 5}, {"sprite_set_precise", 2}, {"sprite_set_alpha_from_sprite", 2}, {"sprite_add", 6},
    {"sprite_create_from_screen", 8}, {"sprite_add_from_screen", 7}, {"sprite_create_from_surface", 9},
    {"sprite_add_from_surface", 8}, {"sprite_replace", 7}, {"sprite_add_sprite", 1},
    {"sprite_replace_sprite", 2}, {"sprite_save_strip", 2}, {"sprite_delete", 1}, {"sprite_duplicate", 1},
    {"sprite_assign", 2}, {"sprite_merge", 2}, {"sprite_save", 3}, {"background_name", 1},
    {"background_exists", 1}, {"background_get_name", 1}, {"background_get_width", 1},
    {"background_get_height", 1}, {"background_get_transparent", 1}, {"background_get_smooth", 1},
    {"background_get_preload", 1}, {"background_set_alpha_from_background", 2},
    {"background_create_color", 3}, {"background_create_colour", 3}, {"background_replace", 4},
    {"background_create_from_screen", 6}, {"background_create_from_surface", 7},
    {"background_create_gradient", 5}, {"background_add", 3}, {"background_add_background", 1},
    {"background_replace_background", 2}, {"background_delete", 1}, {"background_duplicate", 1},
    {"background_assign", 2}, {"background_save", 2}, {"sound_name", 1}, {"sound_exists", 1},
    {"sound_get_name", 1}, {"sound_get_kind", 1}, {"sound_get_preload", 1}, {"sound_discard", 1},
    {"sound_restore", 1}, {"sound_add", 3}, {"sound_replace", 4}, {"sound_delete", 1}, {"font_name", 1},
    {"font_exists", 1}, {"font_get_name", 1}, {"font_get_fontname", 1}, {"font_get_size", 1},
    {"font_get_bold", 1}, {"font_get_italic", 1}, {"font_get_first", 1}, {"font_get_last", 1},
    {"font_add", 6}, {"font_replace", 7}, {"font_add_sprite", 4}, {"font_add_sprite_ext", 4},
    {"font_replace_sprite", 5}, {"font_replace_sprite_ext", 5}, {"font_delete", 1}, {"script_name", 1},
    {"script_exists", 1}, {"script_get_name", 1}, {"script_get_text", 1}, {"script_execute", -1},
    {"path_name", 1}, {"path_exists", 1}, {"path_get_name", 1}, {"path_get_length", 1}, {"path_get_kind", 1},
    {"path_get_closed", 1}, {"path_get_precision", 1}, {"path_get_number", 1}, {"path_get_point_x", 2},
    {"path_get_point_y", 2}, {"path_get_point_speed", 2}, {"path_get_x", 2}, {"path_get_y", 2},
    {"path_get_speed", 2}, {"path_set_kind", 2}, {"path_set_closed", 2}, {"path_set_precision", 2},
    {"path_add", 0}, {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2}, {"path_delete", 1},
    {"path_add_point", 4}, {"path_insert_point", 5}, {"path_change_point", 5}, {"path_delete_point", 2},
    {"path_clear_points", 1}, {"path_reverse", 1}, {"path_mirror", 1}, {"path_flip", 1}, {"path_rotate", 2},
    {"path_rescale", 3}, {"path_shift", 3}, {"timeline_name", 1}, {"timeline_exists", 1},
    {"timeline_get_name", 1}, {"timeline_add", 0}, {"timeline_delete", 1}, {"timeline_moment_clear", 2},
    {"timeline_clear", 1}, {"timeline_moment_add", 3}, {"timeline_moment_add_script", 3},
    {"timeline_size", 1}, {"timeline_max_moment", 1}, {"object_name", 1}, {"object_exists", 1},
    {"object_get_name", 1}, {"object_get_sprite", 1}, {"object_get_solid", 1}, {"object_get_visible", 1},
    {"object_get_depth", 1}, {"object_get_persistent", 1}, {"object_get_mask", 1}, {"object_get_parent", 1},
    {"object_get_physics", 1}, {"object_is_ancestor", 2}, {"object_set_sprite", 2}, {"object_set_solid", 2},
    {"object_set_visible", 2}, {"object_set_depth", 2}, {"object_set_persistent", 2}, {"object_set_mask", 2},
    {"object_set_parent", 2}, {"object_add", 0}, {"object_delete", 1}, {"object_event_clear", 3},
    {"object_event_add", 4}, {"room_name", 1}, {"room_exists", 1}, {"room_get_name", 1},
    {"room_set_width", 2}, {"room_set_height", 2}, {"room_set_caption", 2}, {"room_set_persistent", 2},
    {"room_set_code", 2}, {"room_set_background_color", 3}, {"room_set_background_colour", 3},
    {"room_set_background", 12}, {"room_set_view", 16}, {"room_set_view_enabled", 2}, {"room_add", 0},
    {"room_duplicate", 1}, {"room_assign", 2}, {"room_instance_add", 4}, {"room_instance_clear", 1},
    {"room_tile_add", 9}, {"room_tile_add_ext", 12}, {"room_tile_clear", 1}, {"asset_get_index", 1},
    {"asset_get_type", 1},
};

const Expected kInteraction[] = {
    {"splash_set_caption", 1}, {"splash_set_fullscreen", 1}, {"splash_set_border", 1}, {"splash_set_size", 2},
    {"splash_set_adapt", 1}, {"splash_set_top", 1}, {"splash_set_color", 1}, {"splash_set_main", 1},
    {"splash_set_scale", 1}, {"splash_set_cursor", 1}, {"splash_set_interrupt", 1},
    {"splash_set_stop_key", 1}, {"splash_set_stop_mouse", 1}, {"splash_show_video", 2},
    {"splash_show_image", 2}, {"splash_show_text", 2}, {"show_image", 3}, {"show_video", 3}, {"show_text", 4},
    {"show_message", 1}, {"show_question", 1}, {"show_message_async", 1}, {"show_question_async", 1},
    {"show_error", 2}, {"show_info", 0}, {"load_info", 1}, {"highscore_show", 1},
    {"highscore_set_background", 1}, {"highscore_set_border", 1}, {"highscore_set_font", 3},
    {"highscore_set_strings", 3}, {"highscore_set_colors", 3}, {"highscore_show_ext", 7},
    {"highscore_clear", 0}, {"highscore_add", 2}, {"highscore_add_current", 0}, {"highscore_value", 1},
    {"highscore_name", 1}, {"draw_highscore", 4}, {"show_message_ext", 4}, {"message_background", 1},
    {"message_button", 1}, {"message_alpha", 1}, {"message_text_font", 4}, {"message_button_font", 4},
    {"message_input_font", 4}, {"message_mouse_color", 1}, {"message_input_color", 1},
    {"message_position", 2}, {"message_size", 2}, {"message_caption", 2}, {"show_menu", 2},
    {"show_menu_pos", 4}, {"get_integer", 2}, {"get_integer_async", 2}, {"get_string", 2},
    {"get_string_async", 2}, {"get_login_async", 2}, {"get_color", 1}, {"get_open_filename", 2},
    {"get_save_filename", 2}, {"get_open_filename_ext", 4}, {"get_save_filename_ext", 4},
    {"get_directory", 1}, {"get_directory_alt", 2}, {"keyboard_get_numlock", 0}, {"keyboard_set_numlock", 1},
    {"keyboard_key_press", 1}, {"keyboard_key_release", 1}, {"keyboard_set_map", 2}, {"keyboard_get_map", 1},
    {"keyboard_unset_map", 0}, {"keyboard_check", 1}, {"keyboard_check_pressed", 1},
    {"keyboard_check_released", 1}, {"keyboard_check_direct", 1}, {"mouse_check_button", 1},
    {"mouse_check_button_pressed", 1}, {"mouse_check_button_released", 1}, {"mouse_wheel_up", 0},
    {"mouse_wheel_down", 0}, {"joystick_exists", 1}, {"joystick_direction", 1}, {"joystick_name", 1},
    {"joystick_axes", 1}, {"joystick_buttons", 1}, {"joystick_has_pov", 1}, {"joystick_check_button", 2},
    {"joystick_xpos", 1}, {"joystick_ypos", 1}, {"joystick_zpos", 1}, {"joystick_rpos", 1},
    {"joystick_upos", 1}, {"joystick_vpos", 1}, {"joystick_pov", 1}, {"keyboard_clear", 1},
    {"mouse_clear", 1}, {"io_clear", 0}, {"io_handle", 0}, {"device_mouse_dbclick_enable", 0},
    {"keyboard_wait", 0}, {"mouse_wait", 0}, {"browser_input_capture", 1},
};

const Expected kD3D[] = {
    {"d3d_start", 0}, {"d3d_end", 0}, {"d3d_set_perspective", 1}, {"d3d_set_hidden", 1}, {"d3d_set_depth", 1},
    {"d3d_set_lighting", 1}, {"d3d_set_shading", 1}, {"d3d_set_fog", 4}, {"d3d_set_culling", 1},
    {"d3d_set_zwriteenable", 1}, {"d3d_primitive_begin", 1}, {"d3d_primitive_begin_texture", 2},
    {"d3d_primitive_end", 0}, {"d3d_vertex", 3}, {"d3d_vertex_color", 5}, {"d3d_vertex_colour", 5},
    {"d3d_vertex_texture", 5}, {"d3d_vertex_texture_color", 7}, {"d3d_vertex_texture_colour", 7},
    {"d3d_vertex_normal", 6}, {"d3d_vertex_normal_color", 8}, {"d3d_vertex_normal_colour", 8},
    {"d3d_vertex_normal_texture", 8}, {"d3d_vertex_normal_texture_color", 10},
    {"d3d_vertex_normal_texture_colour", 10}, {"d3d_draw_block", 9}, {"d3d_draw_cylinder", 11},
    {"d3d_draw_cone", 11}, {"d3d_draw_ellipsoid", 10}, {"d3d_draw_wall", 9}, {"d3d_draw_floor", 9},
    {"d3d_set_projection", 9}, {"d3d_set_projection_ext", 13}, {"d3d_set_projection_ortho", 5},
    {"d3d_set_projection_perspective", 5}, {"d3d_transform_set_identity", 0},
    {"d3d_transform_set_translation", 3}, {"d3d_transform_set_scaling", 3},
    {"d3d_transform_set_rotation_x", 1}, {"d3d_transform_set_rotation_y", 1},
    {"d3d_transform_set_rotation_z", 1}, {"d3d_transform_set_rotation_axis", 4},
    {"d3d_transform_add_translation", 3}, {"d3d_transform_add_scaling", 3},
    {"d3d_transform_add_rotation_x", 1}, {"d3d_transform_add_rotation_y", 1},
    {"d3d_transform_add_rotation_z", 1}, {"d3d_transform_add_rotation_axis", 4},
    {"d3d_transform_stack_clear", 0}, {"d3d_transform_stack_empty", 0}, {"d3d_transform_stack_push", 0},
    {"d3d_transform_stack_pop", 0}, {"d3d_transform_stack_top", 0}, {"d3d_transform_stack_discard", 0},
    {"d3d_transform_vertex", 3}, {"matrix_get", 1}, {"matrix_set", 2}, {"matrix_build", 9},
    {"matrix_multiply", 2}, {"frustum_build", 0}, {"frustum_test_sphere", 4}, {"d3d_light_define_ambient", 1},
    {"d3d_light_define_direction", 5}, {"d3d_light_define_point", 6}, {"d3d_light_enable", 2},
    {"d3d_model_create", 0}, {"d3d_model_destroy", 1}, {"d3d_model_clear", 1}, {"d3d_model_load", 2},
    {"d3d_model_save", 2}, {"d3d_model_draw", 5}, {"d3d_model_primitive_begin", 2},
    {"d3d_model_primitive_end", 1}, {"d3d_model_vertex", 4}, {"d3d_model_vertex_color", 6},
    {"d3d_model_vertex_colour", 6}, {"d3d_model_vertex_texture", 6}, {"d3d_model_vertex_texture_color", 8},
    {"d3d_model_vertex_texture_colour", 8}, {"d3d_model_vertex_normal", 7},
    {"d3d_model_vertex_normal_color", 9}, {"d3d_model_vertex_normal_colour", 9},
    {"d3d_model_vertex_normal_texture", 9}, {"d3d_model_vertex_normal_texture_color", 11},
    {"d3d_model_vertex_normal_texture_colour", 11}, {"d3d_model_block", 9}, {"d3d_model_cylinder", 11},
    {"d3d_model_cone", 11}, {"d3d_model_ellipsoid", 10}, {"d3d_model_wall", 9}, {"d3d_model_floor", 9},
    {"Zuno_EnableAlphaBlend", 1}, {"draw_enable_alphablend", 1}, {"draw_texture_flush", 0}, {"draw_flush", 0},
};

const Expected kParticle[] = {
    {"part_type_create", 0}, {"part_type_destroy", 1}, {"part_type_exists", 1}, {"part_type_clear", 1},
    {"part_type_shape", 2}, {"part_type_sprite", 5}, {"part_type_size", 5}, {"part_type_scale", 3},
    {"part_type_life", 3}, {"part_type_step", 3}, {"part_type_death", 3}, {"part_type_speed", 5},
    {"part_type_direction", 5}, {"part_type_orientation", 6}, {"part_type_gravity", 3},
    {"part_type_color_mix", 3}, {"part_type_color_rgb", 7}, {"part_type_color_hsv", 7},
    {"part_type_color1", 2}, {"part_type_color2", 3}, {"part_type_color3", 4}, {"part_type_color", 4},
    {"part_type_colour_mix", 3}, {"part_type_colour_rgb", 7}, {"part_type_colour_hsv", 7},
    {"part_type_colour1", 2}, {"part_type_colour2", 3}, {"part_type_colour3", 4}, {"part_type_colour", 4},
    {"part_type_alpha1", 2}, {"part_type_alpha2", 3}, {"part_type_alpha3", 4}, {"part_type_alpha", 4},
    {"part_type_blend", 2}, {"part_system_create", 0}, {"part_system_destroy", 1}, {"part_system_exists", 1},
    {"part_system_clear", 1}, {"part_system_draw_order", 2}, {"part_system_depth", 2},
    {"part_system_position", 3}, {"part_system_automatic_update", 2}, {"part_system_automatic_draw", 2},
    {"part_system_update", 1}, {"part_system_drawit", 1}, {"part_particles_create", 5},
    {"part_particles_create_color", 6}, {"part_particles_create_colour", 6}, {"part_particles_clear", 1},
    {"part_particles_count", 1}, {"part_emitter_create", 1}, {"part_emitter_destroy", 2},
    {"part_emitter_destroy_all", 1}, {"part_emitter_exists", 2}, {"part_emitter_clear", 2},
    {"part_emitter_region", 8}, {"part_emitter_burst", 4}, {"part_emitter_stream", 4},
    {"effect_create_below", 5}, {"effect_create_above", 5}, {"effect_clear", 0},
};

const Expected kMisc[] = {
    {"event_inherited", 0}, {"event_perform", 2}, {"event_user", 1}, {"event_perform_object", 3},
    {"external_define", -1}, {"external_call", -1}, {"external_free", 1}, {"external_define0", 3},
    {"external_call0", 1}, {"external_define1", 4}, {"external_call1", 2}, {"external_define2", 5},
    {"external_call2", 3}, {"external_define3", 6}, {"external_call3", 4}, {"external_define4", 7},
    {"external_call4", 5}, {"external_define5", 3}, {"external_call5", 6}, {"external_define6", 3},
    {"external_call6", 7}, {"external_define7", 3}, {"external_call7", 8}, {"external_define8", 3},
    {"external_call8", 9}, {"window_handle", 0}, {"window_device", 0}, {"show_debug_message", 1},
    {"show_debug_overlay", 1}, {"set_program_priority", 1}, {"set_application_title", 1},
    {"variable_global_exists", 1}, {"variable_global_get", 1}, {"variable_global_array_get", 2},
    {"variable_global_array2_get", 3}, {"variable_global_set", 2}, {"variable_global_array_set", 3},
    {"variable_global_array2_set", 4}, {"variable_local_exists", 1}, {"variable_local_get", 1},
    {"variable_local_array_get", 2}, {"variable_local_array2_get", 3}, {"variable_local_set", 2},
    {"variable_local_array_set", 3}, {"variable_local_array2_set", 4}, {"clipboard_has_text", 0},
    {"clipboard_set_text", 1}, {"clipboard_get_text", 0}, {"date_current_datetime", 0},
    {"date_current_date", 0}, {"date_current_time", 0}, {"date_create_datetime", 6}, {"date_create_date", 3},
    {"date_create_time", 3}, {"date_valid_datetime", 6}, {"date_valid_date", 3}, {"date_valid_time", 3},
    {"date_inc_year", 2}, {"date_inc_month", 2}, {"date_inc_week", 2}, {"date_inc_day", 2},
    {"date_inc_hour", 2}, {"date_inc_minute", 2}, {"date_inc_second", 2}, {"date_get_year", 1},
    {"date_get_month", 1}, {"date_get_week", 1}, {"date_get_day", 1}, {"date_get_hour", 1},
    {"date_get_minute", 1}, {"date_get_second", 1}, {"date_get_weekday", 1}, {"date_get_day_of_year", 1},
    {"date_get_hour_of_year", 1}, {"date_get_minute_of_year", 1}, {"date_get_second_of_year", 1},
    {"date_year_span", 2}, {"date_month_span", 2}, {"date_week_span", 2}, {"date_day_span", 2},
    {"date_hour_span", 2}, {"date_minute_span", 2}, {"date_second_span", 2}, {"date_compare_datetime", 2},
    {"date_compare_date", 2}, {"date_compare_time", 2}, {"date_date_of", 1}, {"date_time_of", 1},
    {"date_datetime_string", 1}, {"date_date_string", 1}, {"date_time_string", 1}, {"date_days_in_month", 1},
    {"date_days_in_year", 1}, {"date_leap_year", 1}, {"date_is_today", 1}, {"date_set_timezone", 1},
    {"date_get_timezone", 0},
};

const Expected kDS[] = {
    {"ds_set_precision", 1}, {"ds_exists", 2}, {"ds_stack_create", 0}, {"ds_stack_destroy", 1},
    {"ds_stack_clear", 1}, {"ds_stack_copy", 2}, {"ds_stack_size", 1}, {"ds_stack_empty", 1},
    {"ds_stack_push", -1}, {"ds_stack_pop", 1}, {"ds_stack_top", 1}, {"ds_stack_write", 1},
    {"ds_stack_read", 2}, {"ds_queue_create", 0}, {"ds_queue_destroy", 1}, {"ds_queue_clear", 1},
    {"ds_queue_copy", 2}, {"ds_queue_size", 1}, {"ds_queue_empty", 1}, {"ds_queue_enqueue", -1},
    {"ds_queue_dequeue", 1}, {"ds_queue_head", 1}, {"ds_queue_tail", 1}, {"ds_queue_write", 1},
    {"ds_queue_read", 2}, {"ds_list_create", 0}, {"ds_list_destroy", 1}, {"ds_list_clear", 1},
    {"ds_list_copy", 2}, {"ds_list_size", 1}, {"ds_list_empty", 1}, {"ds_list_add", -1},
    {"ds_list_insert", 3}, {"ds_list_replace", 3}, {"ds_list_delete", 2}, {"ds_list_find_index", 2},
    {"ds_list_find_value", 2}, {"ds_list_mark_as_list", 2}, {"ds_list_mark_as_map", 2}, {"ds_list_sort", 2},
    {"ds_list_shuffle", 1}, {"ds_list_write", 1}, {"ds_list_read", 2}, {"ds_list_set", 3},
    {"ds_list_set_post", 3}, {"ds_list_set_pre", 3}, {"ds_map_create", 0}, {"ds_map_destroy", 1},
    {"ds_map_clear", 1}, {"ds_map_copy", 2}, {"ds_map_size", 1}, {"ds_map_empty", 1}, {"ds_map_add", 3},
    {"ds_map_set", 3}, {"ds_map_set_pre", 3}, {"ds_map_set_post", 3}, {"ds_map_add_list", 3},
    {"ds_map_add_map", 3}, {"ds_map_replace", 3}, {"ds_map_replace_list", 3}, {"ds_map_replace_map", 3},
    {"ds_map_delete", 2}, {"ds_map_exists", 2}, {"ds_map_find_value", 2}, {"ds_map_find_previous", 2},
    {"ds_map_find_next", 2}, {"ds_map_find_first", 1}, {"ds_map_find_last", 1}, {"ds_map_write", 1},
    {"ds_map_read", 2}, {"ds_map_secure_save", 2}, {"ds_map_secure_load", 1}, {"ds_priority_create", 0},
    {"ds_priority_destroy", 1}, {"ds_priority_clear", 1}, {"ds_priority_copy", 2}, {"ds_priority_size", 1},
    {"ds_priority_empty", 1}, {"ds_priority_add", 3}, {"ds_priority_change_priority", 3},
    {"ds_priority_find_priority", 2}, {"ds_priority_delete_value", 2}, {"ds_priority_delete_min", 1},
    {"ds_priority_find_min", 1}, {"ds_priority_delete_max", 1}, {"ds_priority_find_max", 1},
    {"ds_priority_write", 1}, {"ds_priority_read", 2}, {"ds_grid_create", 2}, {"ds_grid_destroy", 1},
    {"ds_grid_copy", 2}, {"ds_grid_resize", 3}, {"ds_grid_width", 1}, {"ds_grid_height", 1},
    {"ds_grid_clear", 2}, {"ds_grid_set", 4}, {"ds_grid_set_pre", 4}, {"ds_grid_set_post", 4},
    {"ds_grid_add", 4}, {"ds_grid_multiply", 4}, {"ds_grid_set_region", 6}, {"ds_grid_add_region", 6},
    {"ds_grid_multiply_region", 6}, {"ds_grid_set_disk", 5}, {"ds_grid_add_disk", 5},
    {"ds_grid_multiply_disk", 5}, {"ds_grid_set_grid_region", 8}, {"ds_grid_add_grid_region", 8},
    {"ds_grid_multiply_grid_region", 8}, {"ds_grid_get", 3}, {"ds_grid_get_sum", 5}, {"ds_grid_get_max", 5},
    {"ds_grid_get_min", 5}, {"ds_grid_get_mean", 5}, {"ds_grid_get_disk_sum", 4}, {"ds_grid_get_disk_max", 4},
    {"ds_grid_get_disk_min", 4}, {"ds_grid_get_disk_mean", 4}, {"ds_grid_value_exists", 6},
    {"ds_grid_value_x", 6}, {"ds_grid_value_y", 6}, {"ds_grid_value_disk_exists", 5},
    {"ds_grid_value_disk_x", 5}, {"ds_grid_value_disk_y", 5}, {"ds_grid_shuffle", 1}, {"ds_grid_write", 1},
    {"ds_grid_read", 2}, {"ds_grid_sort", 3},
};

const Expected kSound[] = {
    {"sound_play", 1}, {"sound_loop", 1}, {"sound_stop", 1}, {"sound_stop_all", 0}, {"sound_isplaying", 1},
    {"sound_volume", 2}, {"sound_fade", 3}, {"sound_pan", 2}, {"sound_background_tempo", 1},
    {"sound_global_volume", 1}, {"sound_set_search_directory", 1}, {"sound_effect_set", 2},
    {"sound_effect_chorus", 8}, {"sound_effect_compressor", 7}, {"sound_effect_echo", 6},
    {"sound_effect_flanger", 8}, {"sound_effect_gargle", 3}, {"sound_effect_equalizer", 4},
    {"sound_effect_reverb", 5}, {"sound_3d_set_sound_position", 4}, {"sound_3d_set_sound_velocity", 4},
    {"sound_3d_set_sound_distance", 3}, {"sound_3d_set_sound_cone", 7}, {"cd_init", 0}, {"cd_present", 0},
    {"cd_number", 0}, {"cd_playing", 0}, {"cd_paused", 0}, {"cd_track", 0}, {"cd_length", 0},
    {"cd_track_length", 1}, {"cd_position", 0}, {"cd_track_position", 0}, {"cd_play", 2}, {"cd_stop", 0},
    {"cd_pause", 0}, {"cd_resume", 0}, {"cd_set_position", 1}, {"cd_set_track_position", 1},
    {"cd_open_door", 0}, {"cd_close_door", 0}, {"MCI_command", 1}, {"audio_listener_position", 3},
    {"audio_listener_velocity", 3}, {"audio_listener_orientation", 6}, {"audio_emitter_position", 4},
    {"audio_emitter_velocity", 4}, {"audio_system", 0}, {"audio_emitter_create", 0},
    {"audio_emitter_free", 1}, {"audio_play_sound", 3}, {"audio_play_sound_on", 4},
    {"audio_play_sound_at", 9}, {"audio_falloff_set_model", 1}, {"audio_stop_sound", 1},
    {"audio_pause_sound", 1}, {"audio_resume_sound", 1}, {"audio_pause_all", 0}, {"audio_resume_all", 0},
    {"audio_is_playing", 1}, {"audio_is_paused", 1}, {"audio_exists", 1}, {"audio_master_gain", 1},
    {"audio_emitter_exists", 1}, {"audio_get_type", 1}, {"audio_emitter_gain", 2}, {"audio_emitter_pitch", 2},
    {"audio_emitter_falloff", 4}, {"audio_channel_num", 1}, {"audio_play_music", 2}, {"audio_stop_music", 0},
    {"audio_pause_music", 0}, {"audio_resume_music", 0}, {"audio_music_is_playing", 0},
    {"audio_music_gain", 2}, {"audio_sound_gain", 3}, {"audio_sound_pitch", 2}, {"audio_stop_all", 0},
    {"audio_sound_length", 1}, {"audio_emitter_get_gain", 1}, {"audio_emitter_get_pitch", 1},
    {"audio_emitter_get_x", 1}, {"audio_emitter_get_y", 1}, {"audio_emitter_get_z", 1},
    {"audio_emitter_get_vx", 1}, {"audio_emitter_get_vy", 1}, {"audio_emitter_get_vz", 1},
    {"audio_listener_set_position", 4}, {"audio_listener_set_velocity", 4},
    {"audio_listener_set_orientation", 7}, {"audio_listener_get_data", 1}, {"audio_set_master_gain", 2},
    {"audio_get_master_gain", 1}, {"audio_sound_get_gain", 1}, {"audio_sound_get_pitch", 1},
    {"audio_get_name", 1}, {"audio_sound_set_track_position", 2}, {"audio_sound_get_track_position", 1},
    {"audio_group_load", 1}, {"audio_group_unload", 1}, {"audio_group_is_loaded", 1},
    {"audio_group_load_progress", 1}, {"audio_group_name", 1}, {"audio_group_stop_all", 1},
    {"audio_group_set_gain", 3}, {"audio_create_buffer_sound", 6}, {"audio_free_buffer_sound", 1},
    {"audio_create_play_queue", 3}, {"audio_free_play_queue", 1}, {"audio_queue_sound", 4},
    {"audio_start_recording", 1}, {"audio_stop_recording", 1}, {"audio_get_recorder_count", 0},
    {"audio_get_recorder_info", 1}, {"audio_sound_get_listener_mask", 1},
    {"audio_sound_set_listener_mask", 2}, {"audio_emitter_get_listener_mask", 1},
    {"audio_emitter_set_listener_mask", 2}, {"audio_get_listener_mask", 0}, {"audio_set_listener_mask", 1},
    {"audio_get_listener_info", 1}, {"audio_get_listener_count", 0}, {"audio_create_sync_group", 1},
    {"audio_destroy_sync_group", 1}, {"audio_play_in_sync_group", 2}, {"audio_start_sync_group", 1},
    {"audio_pause_sync_group", 1}, {"audio_resume_sync_group", 1}, {"audio_stop_sync_group", 1},
    {"audio_sync_group_get_track_pos", 1}, {"audio_sync_group_debug", 1}, {"audio_sync_group_is_playing", 1},
    {"audio_create_stream", 1}, {"audio_destroy_stream", 1}, {"audio_debug", 1},
};

const Expected kPhysics[] = {
    {"physics_world_create", 1}, {"physics_world_gravity", 2}, {"physics_world_update_speed", 1},
    {"physics_world_update_iterations", 1}, {"physics_world_draw_debug", 1}, {"physics_pause_enable", 1},
    {"physics_fixture_create", 0}, {"physics_fixture_set_kinematic", 1}, {"physics_fixture_set_awake", 2},
    {"physics_fixture_set_density", 2}, {"physics_fixture_set_restitution", 2},
    {"physics_fixture_set_friction", 2}, {"physics_fixture_set_collision_group", 2},
    {"physics_fixture_set_sensor", 2}, {"physics_fixture_set_linear_damping", 2},
    {"physics_fixture_set_angular_damping", 2}, {"physics_fixture_set_circle_shape", 2},
    {"physics_fixture_set_box_shape", 3}, {"physics_fixture_set_edge_shape", 5},
    {"physics_fixture_set_polygon_shape", 1}, {"physics_fixture_set_chain_shape", 2},
    {"physics_fixture_add_point", 3}, {"physics_fixture_bind", 2}, {"physics_fixture_bind_ext", 4},
    {"physics_fixture_delete", 1}, {"physics_apply_force", 4}, {"physics_apply_impulse", 4},
    {"physics_apply_angular_impulse", 1}, {"physics_apply_local_force", 4},
    {"physics_apply_local_impulse", 4}, {"physics_apply_torque", 1}, {"physics_mass_properties", 4},
    {"physics_draw_debug", 0}, {"physics_test_overlap", 4}, {"physics_remove_fixture", 2},
    {"physics_get_friction", 1}, {"physics_get_density", 1}, {"physics_get_restitution", 1},
    {"physics_set_friction", 2}, {"physics_set_density", 2}, {"physics_set_restitution", 2},
    {"physics_joint_distance_create", 7}, {"physics_joint_rope_create", 8},
    {"physics_joint_revolute_create", 11}, {"physics_joint_prismatic_create", 13},
    {"physics_joint_pulley_create", 12}, {"physics_joint_wheel_create", 12}, {"physics_joint_gear_create", 5},
    {"physics_joint_weld_create", 8}, {"physics_joint_friction_create", 7}, {"physics_joint_enable_motor", 2},
    {"physics_joint_get_value", 2}, {"physics_joint_set_value", 3}, {"physics_joint_delete", 1},
    {"physics_particle_create", 8}, {"physics_particle_delete", 1},
    {"physics_particle_delete_region_circle", 3}, {"physics_particle_delete_region_box", 4},
    {"physics_particle_delete_region_poly", 1}, {"physics_particle_set_flags", 2},
    {"physics_particle_set_category_flags", 2}, {"physics_particle_draw", 4},
    {"physics_particle_draw_ext", 9}, {"physics_particle_count", 0}, {"physics_particle_get_data", 2},
    {"physics_particle_get_data_particle", 3}, {"physics_particle_group_begin", 12},
    {"physics_particle_group_circle", 2}, {"physics_particle_group_box", 3},
    {"physics_particle_group_polygon", 1}, {"physics_particle_group_add_point", 3},
    {"physics_particle_group_end", 0}, {"physics_particle_group_join", 2},
    {"physics_particle_group_delete", 1}, {"physics_particle_group_count", 1},
    {"physics_particle_group_get_data", 3}, {"physics_particle_group_get_mass", 1},
    {"physics_particle_group_get_inertia", 1}, {"physics_particle_group_get_centre_x", 1},
    {"physics_particle_group_get_centre_y", 1}, {"physics_particle_group_get_vel_x", 1},
    {"physics_particle_group_get_vel_y", 1}, {"physics_particle_group_get_ang_vel", 1},
    {"physics_particle_group_get_x", 1}, {"physics_particle_group_get_y", 1},
    {"physics_particle_group_get_angle", 1}, {"physics_particle_set_group_flags", 2},
    {"physics_particle_get_group_flags", 1}, {"physics_particle_get_max_count", 0},
    {"physics_particle_get_radius", 0}, {"physics_particle_get_density", 0},
    {"physics_particle_get_damping", 0}, {"physics_particle_get_gravity_scale", 0},
    {"physics_particle_set_max_count", 1}, {"physics_particle_set_radius", 1},
    {"physics_particle_set_density", 1}, {"physics_particle_set_damping", 1},
    {"physics_particle_set_gravity_scale", 1},
};

const Expected kGamepad[] = {
    {"gamepad_is_supported", 0}, {"gamepad_get_device_count", 0}, {"gamepad_is_connected", 1},
    {"gamepad_get_description", 1}, {"gamepad_get_button_threshold", 1}, {"gamepad_set_button_threshold", 2},
    {"gamepad_get_axis_deadzone", 1}, {"gamepad_set_axis_deadzone", 2}, {"gamepad_button_count", 1},
    {"gamepad_button_check", 2}, {"gamepad_button_check_pressed", 2}, {"gamepad_button_check_released", 2},
    {"gamepad_button_value", 2}, {"gamepad_axis_count", 1}, {"gamepad_axis_value", 2},
    {"gamepad_set_vibration", 3}, {"gamepad_set_color", 2}, {"gamepad_set_colour", 2},
};

const Expected kBuffers[] = {
    {"buffer_create", 3}, {"buffer_delete", 1}, {"buffer_write", 3}, {"buffer_read", 2}, {"buffer_peek", 3},
    {"buffer_poke", 4}, {"buffer_seek", 3}, {"buffer_save", 2}, {"buffer_save_ext", 4}, {"buffer_load", 1},
    {"buffer_load_ext", 3}, {"buffer_load_partial", 5}, {"buffer_copy", 5}, {"buffer_fill", 5},
    {"buffer_get_size", 1}, {"buffer_tell", 1}, {"buffer_resize", 2}, {"buffer_md5", 3}, {"buffer_sha1", 3},
    {"buffer_base64_encode", 3}, {"buffer_base64_decode", 1}, {"buffer_base64_decode_ext", 3},
    {"buffer_sizeof", 1}, {"buffer_get_address", 1}, {"buffer_get_surface", 5}, {"buffer_set_surface", 5},
    {"buffer_create_from_vertex_buffer", 3}, {"buffer_create_from_vertex_buffer_ext", 5},
    {"buffer_copy_from_vertex_buffer", 5}, {"buffer_save_async", 4}, {"buffer_load_async", 4},
    {"buffer_async_group_begin", 1}, {"buffer_async_group_end", 0}, {"buffer_async_group_option", 2},
};

const Expected kVertexBuffer[] = {
    {"vertex_create_buffer", 0}, {"vertex_create_buffer_ext", 1}, {"vertex_delete_buffer", 1},
    {"vertex_begin", 2}, {"vertex_end", 1}, {"vertex_position", 3}, {"vertex_position_3d", 4},
    {"vertex_colour", 3}, {"vertex_argb", 2}, {"vertex_texcoord", 3}, {"vertex_normal", 4},
    {"vertex_float1", 2}, {"vertex_float2", 3}, {"vertex_float3", 4}, {"vertex_float4", 5},
    {"vertex_ubyte4", 5}, {"vertex_submit", 3}, {"vertex_freeze", 1}, {"vertex_get_number", 1},
    {"vertex_get_buffer_size", 1}, {"vertex_create_buffer_from_buffer", 2},
    {"vertex_create_buffer_from_buffer_ext", 4},
};

const Expected kNetworking[] = {
    {"network_create_socket", 1}, {"network_create_socket_ext", 2}, {"network_create_server", 3},
    {"network_create_server_raw", 3}, {"network_connect", 3}, {"network_connect_raw", 3},
    {"network_send_packet", 3}, {"network_send_raw", 3}, {"network_send_broadcast", 4},
    {"network_send_udp", 5}, {"network_send_udp_raw", 5}, {"network_resolve", 1},
    {"network_receive_packet", 3}, {"network_destroy", 1}, {"network_set_timeout", 3},
    {"network_set_config", 2},
};

const Expected kShader[] = {
    {"shader_set", 1}, {"shader_reset", 0}, {"shader_get_uniform", 2}, {"shader_get_sampler_index", 2},
    {"shader_set_uniform_i", -1}, {"shader_set_uniform_i_array", 2}, {"shader_set_uniform_f", -1},
    {"shader_set_uniform_f_array", 2}, {"shader_set_uniform_matrix", 1},
    {"shader_set_uniform_matrix_array", 2}, {"shader_is_compiled", 1}, {"shaders_are_supported", 0},
    {"texture_set_stage", 2}, {"texture_get_texel_width", 1}, {"texture_get_texel_height", 1},
};

const Expected kVertexFormat[] = {
    {"vertex_format_begin", 0}, {"vertex_format_delete", 1}, {"vertex_format_end", 0},
    {"vertex_format_add_position", 0}, {"vertex_format_add_position_3d", 0}, {"vertex_format_add_colour", 0},
    {"vertex_format_add_normal", 0}, {"vertex_format_add_textcoord", 0}, {"vertex_format_add_custom", 2},
};

const Expected kSteam[] = {
    {"steam_activate_overlay", 1}, {"steam_is_overlay_enabled", 0}, {"steam_is_overlay_activated", 0},
    {"steam_activate_overlay_browser", 1}, {"steam_activate_overlay_user", 2},
    {"steam_activate_overlay_store", 1}, {"steam_get_persona_name", 0}, {"steam_get_user_persona_name", 1},
    {"steam_initialised", 0}, {"steam_is_user_logged_on", 0}, {"steam_get_user_steam_id", 0},
    {"steam_get_user_account_id", 0}, {"steam_get_app_id", 0}, {"steam_current_game_language", 1},
    {"steam_available_languages", 1}, {"steam_is_screenshot_requested", 0}, {"steam_send_screenshot", 3},
    {"steam_set_achievement", 1}, {"steam_get_achievement", 1}, {"steam_clear_achievement", 1},
    {"steam_set_stat_int", 2}, {"steam_set_stat_float", 2}, {"steam_set_stat_avg_rate", 3},
    {"steam_get_stat_int", 1}, {"steam_get_stat_float", 1}, {"steam_get_stat_avg_rate", 1},
    {"steam_reset_all_stats", 0}, {"steam_reset_all_stats_achievements", 0}, {"steam_stats_ready", 0},
    {"steam_create_leaderboard", 3}, {"steam_upload_score", 2}, {"steam_upload_score_buffer", 3},
    {"steam_download_scores", 3}, {"steam_download_scores_around_user", 3},
    {"steam_download_friends_scores", 1}, {"steam_is_cloud_enabled_for_app", 0},
    {"steam_is_cloud_enabled_for_account", 0}, {"steam_file_persisted", 1}, {"steam_get_quota_total", 0},
    {"steam_get_quota_free", 0}, {"steam_file_write", 3}, {"steam_file_write_file", 2},
    {"steam_file_read", 1}, {"steam_file_delete", 1}, {"steam_file_exists", 1}, {"steam_file_size", 1},
    {"steam_file_share", 1}, {"steam_publish_workshop_file", 4}, {"steam_ugc_download", 2},
    {"steam_ugc_create_item", 2}, {"steam_ugc_start_item_update", 2}, {"steam_ugc_set_item_title", 2},
    {"steam_ugc_set_item_description", 2}, {"steam_ugc_set_item_visibility", 2},
    {"steam_ugc_set_item_tags", 2}, {"steam_ugc_set_item_content", 2}, {"steam_ugc_set_item_preview", 2},
    {"steam_ugc_submit_item_update", 2}, {"steam_ugc_get_item_update_progress", 2},
    {"steam_ugc_subscribe_item", 1}, {"steam_ugc_unsubscribe_item", 1}, {"steam_ugc_num_subscribed_items", 0},
    {"steam_ugc_get_subscribed_items", 1}, {"steam_ugc_get_item_install_info", 2},
    {"steam_ugc_get_item_update_info", 2}, {"steam_ugc_request_item_details", 2},
    {"steam_ugc_create_query_user", 4}, {"steam_ugc_create_query_user_ex", 7},
    {"steam_ugc_create_query_all", 3}, {"steam_ugc_create_query_all_ex", 5},
    {"steam_ugc_query_set_cloud_filename_filter", 2}, {"steam_ugc_query_set_match_any_tag", 2},
    {"steam_ugc_query_set_search_text", 2}, {"steam_ugc_query_set_ranked_by_trend_days", 2},
    {"steam_ugc_query_add_required_tag", 2}, {"steam_ugc_query_add_excluded_tag", 2},
    {"steam_ugc_query_set_return_long_description", 2}, {"steam_ugc_query_set_return_total_only", 2},
    {"steam_ugc_query_set_allow_cached_response", 2}, {"steam_ugc_send_query", 1},
};

const Expected kPush[] = {
    {"push_local_notification", 4}, {"push_get_first_local_notification", 1},
    {"push_get_next_local_notification", 1}, {"push_cancel_local_notification", 1},
};

const Expected kIAP[] = {
    {"iap_activate", 1}, {"iap_status", 0}, {"iap_acquire", 2}, {"iap_consume", 1}, {"iap_is_purchased", 1},
    {"iap_enumerate_products", 1}, {"iap_restore_all", 0}, {"iap_product_details", 2},
    {"iap_purchase_details", 2}, {"iap_store_status", 0}, {"iap_event_queue", 0}, {"iap_product_status", 1},
    {"iap_is_downloaded", 1}, {"iap_product_files", 2}, {"iap_files_purchased", 0},
};

const Expected kZuno[] = {
    {"Zuno_AddVirtualKey", 5}, {"Zuno_DeleteVirtualKey", 1}, {"Zuno_ShowVirtualKey", 1},
    {"Zuno_HideVirtualKey", 1}, {"virtual_key_add", 5}, {"virtual_key_delete", 1}, {"virtual_key_show", 1},
    {"virtual_key_hide", 1}, {"Zuno_LoginAchievements", 0}, {"Zuno_LogoutAchievements", 0},
    {"Zuno_PostAchievement", 2}, {"Zuno_PostScore", 2}, {"Zuno_AchievementsAvailable", 0},
    {"achievement_available", 0}, {"achievement_post_score", 2}, {"achievement_post", 2},
    {"achievement_increment", 2}, {"achievement_event", 1}, {"achievement_login", 0},
    {"achievement_logout", 0}, {"achievement_reset", 0}, {"achievement_show_achievements", 0},
    {"achievement_show", 2}, {"achievement_show_leaderboards", 0}, {"achievement_load_friends", 0},
    {"achievement_load_leaderboard", 4}, {"achievement_get_pic", 1}, {"achievement_get_info", 1},
    {"achievement_load_progress", 0}, {"achievement_send_challenge", 5}, {"achievement_get_challenges", 0},
    {"achievement_show_challenge_notifications", 3}, {"cloud_file_save", 2}, {"cloud_string_save", 2},
    {"cloud_synchronise", 0}, {"Zuno_OpenURL", 1}, {"Zuno_OpenURL_ext", 2}, {"Zuno_OpenURL_full", 3},
    {"url_open", 1}, {"url_open_ext", 2}, {"url_open_full", 3}, {"url_get_domain", 1}, {"Zuno_EnableAds", 5},
    {"Zuno_DisableAds", 1}, {"Zuno_LeaveRating", 4}, {"ads_enable", 3}, {"ads_disable", 1}, {"ads_event", 1},
    {"ads_event_preload", 1}, {"ads_get_display_width", 1}, {"ads_get_display_height", 1}, {"ads_move", 3},
    {"ads_interstitial_available", 0}, {"ads_interstitial_display", 0}, {"ads_engagement_available", 1},
    {"ads_engagement_launch", 1}, {"ads_engagement_active", 1}, {"ads_setup", 2},
    {"ads_set_reward_callback", 1}, {"playhaven_add_notification_badge", 5},
    {"playhaven_hide_notification_badge", 0}, {"playhaven_update_notification_badge", 0},
    {"playhaven_position_notification_badge", 4}, {"pocketchange_display_reward", 0},
    {"pocketchange_display_shop", 0}, {"clickable_add", 6}, {"clickable_add_ext", 8}, {"clickable_change", 4},
    {"clickable_change_ext", 5}, {"clickable_delete", 1}, {"clickable_exists", 1}, {"clickable_set_style", 2},
    {"shop_leave_rating", 4}, {"Zuno_GetTimer", 0}, {"Zuno_GetPlatform", 0}, {"Zuno_GetDevice", 0},
    {"Zuno_GetCPUDetails", 0}, {"Zuno_GetConfig", 0}, {"get_timer", 0}, {"os_get_config", 0},
    {"os_get_info", 0}, {"os_get_language", 0}, {"os_get_region", 0}, {"code_is_compiled", 0},
    {"display_get_dpi_x", 0}, {"display_get_dpi_y", 0}, {"display_set_gui_size", 2},
    {"display_get_gui_width", 0}, {"display_get_gui_height", 0}, {"display_set_gui_maximise", 2},
    {"Zuno_SelectPicture", 0}, {"Zuno_GetPictureSprite", 0}, {"device_ios_get_imagename", 0},
    {"device_ios_get_image", 0}, {"Zuno_OF_StartDashboard", 0}, {"Zuno_OF_AddAchievement", 2},
    {"Zuno_OF_AddLeaderboard", 3}, {"Zuno_OF_SendChallenge", 3}, {"Zuno_OF_SendInvite", 1},
    {"Zuno_OF_SendSocial", 3}, {"Zuno_OF_SetURL", 1}, {"Zuno_OF_AcceptChallenge", 0}, {"Zuno_OF_IsOnline", 0},
    {"Zuno_OF_SendChallengeResult", 2}, {"openfeint_start", 0}, {"achievement_map_achievement", 2},
    {"achievement_map_leaderboard", 3}, {"openfeint_send_challenge", 3}, {"openfeint_send_invite", 1},
    {"openfeint_send_social", 3}, {"openfeint_set_url", 1}, {"openfeint_accept_challenge", 0},
    {"achievement_login_status", 0}, {"openfeint_send_result", 2}, {"Zuno_MouseCheckButton", 2},
    {"Zuno_MouseCheckButtonPressed", 2}, {"Zuno_MouseCheckButtonReleased", 2}, {"Zuno_MouseX", 1},
    {"Zuno_MouseY", 1}, {"Zuno_MouseXRaw", 1}, {"Zuno_MouseYRaw", 1}, {"Zuno_GetTiltX", 0},
    {"Zuno_GetTiltY", 0}, {"Zuno_GetTiltZ", 0}, {"Zuno_IsKeypadOpen", 0}, {"device_mouse_check_button", 2},
    {"device_mouse_check_button_pressed", 2}, {"device_mouse_check_button_released", 2},
    {"device_mouse_x", 1}, {"device_mouse_y", 1}, {"device_mouse_raw_x", 1}, {"device_mouse_raw_y", 1},
    {"device_mouse_x_to_gui", 1}, {"device_mouse_y_to_gui", 1}, {"device_get_tilt_x", 0},
    {"device_get_tilt_y", 0}, {"device_get_tilt_z", 0}, {"device_is_keypad_open", 0}, {"facebook_init", 0},
    {"facebook_login", 2}, {"facebook_status", 0}, {"facebook_graph_request", 4}, {"facebook_dialog", 3},
    {"facebook_logout", 0}, {"facebook_user_id", 0}, {"facebook_accesstoken", 0},
    {"facebook_launch_offerwall", 1}, {"facebook_post_message", 7}, {"facebook_send_invite", 5},
    {"facebook_check_permission", 1}, {"facebook_request_read_permissions", 1},
    {"facebook_request_publish_permissions", 1}, {"Zuno_OSPauseEvent", 0}, {"os_is_paused", 0},
    {"window_has_focus", 0}, {"base64_encode", 1}, {"base64_decode", 1}, {"md5_string_unicode", 1},
    {"md5_string_utf8", 1}, {"md5_file", 1}, {"sha1_string_unicode", 1}, {"sha1_string_utf8", 1},
    {"sha1_file", 1}, {"os_is_network_connected", 0}, {"os_powersave_enable", 1}, {"os_lock_orientation", 1},
    {"analytics_event", 1}, {"analytics_event_ext", -1}, {"winphone_tile_title", 1},
    {"winphone_tile_count", 1}, {"winphone_tile_back_title", 1}, {"winphone_tile_back_content", 1},
    {"winphone_tile_back_content_wide", 1}, {"winphone_tile_front_image", 1},
    {"winphone_tile_front_image_small", 1}, {"winphone_tile_front_image_wide", 1},
    {"winphone_tile_back_image", 1}, {"winphone_tile_back_image_wide", 1},
    {"winphone_tile_background_color", 1}, {"winphone_tile_background_colour", 1},
    {"winphone_tile_icon_image", 1}, {"winphone_tile_small_icon_image", 1}, {"winphone_tile_wide_content", 2},
    {"winphone_tile_cycle_images", -1}, {"winphone_tile_small_background_image", 1}, {"cryptforgeLogin", 2},
    {"cryptforgeSave", 2}, {"cryptforgeLoad", 1}, {"cryptforgeIsLoggedIn", 0}, {"cryptforgeIsLoaded", 0},
    {"immersion_play_effect", 1}, {"immersion_stop", 0}, {"qfl_release_mode", 1},
    {"application_surface_draw_enable", 1}, {"application_get_position", 0},
    {"application_surface_enable", 1}, {"application_surface_is_enabled", 0}, {"zng_player_run", 4},
    {"zng_player_restarted", 0}, {"zng_player_launch_args", 0}, {"extension_stubfunc_real", 0},
    {"extension_stubfunc_string", 0}, {"ps4_share_screenshot_enable", 1}, {"ps4_share_video_enable", 1},
    {"xboxone_get_user_count", 0}, {"xboxone_get_user", 1}, {"xboxone_get_activating_user", 1},
    {"xboxone_user_is_active", 1}, {"xboxone_user_is_guest", 1}, {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1}, {"xboxone_gamedisplayname_for_user", 1},
    {"xboxone_appdisplayname_for_user", 1}, {"xboxone_user_id_for_user", 1}, {"xboxone_agegroup_for_user", 1},
    {"xboxone_gamerscore_for_user", 1}, {"xboxone_reputation_for_user", 1}, {"xboxone_user_for_pad", 1},
    {"xboxone_pad_count_for_user", 1}, {"xboxone_pad_for_user", 2}, {"xboxone_sponsor_for_user", 2},
    {"xboxone_show_account_picker", 2}, {"xboxone_sprite_add_from_gamerpicture", 4},
    {"xboxone_show_profile_card_for_user", 2}, {"xboxone_set_savedata_user", 1},
    {"xboxone_get_savedata_user", 0}, {"xboxone_get_file_error", 0}, {"xboxone_was_terminated", 0},
    {"xboxone_is_suspending", 0}, {"xboxone_is_constrained", 0}, {"xboxone_suspend", 0},
    {"xboxone_show_help", 1}, {"xboxone_check_privilege", 3}, {"xboxone_fire_event", -1},
    {"xboxone_get_stats_for_user", -1}, {"xboxone_stats_setup", 2}, {"xboxone_set_rich_presence", 3},
    {"xboxone_matchmaking_create", 4}, {"xboxone_matchmaking_find", 3}, {"xboxone_matchmaking_start", 1},
    {"xboxone_matchmaking_stop", 1}, {"xboxone_matchmaking_session_get_users", 1},
    {"xboxone_matchmaking_session_leave", 1}, {"xboxone_matchmaking_send_invites", 3},
    {"xboxone_matchmaking_set_joinable_session", 2}, {"xboxone_matchmaking_join_invite", 4},
    {"xboxone_chat_add_user_to_channel", 2}, {"xboxone_chat_remove_user_from_channel", 2},
    {"xboxone_chat_set_muted", 1},
};

const Expected kWin8[] = {
    {"win8_livetile_tile_notification", 4}, {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1}, {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1}, {"win8_appbar_enable", 1}, {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1}, {"win8_share_image", 3}, {"win8_share_screenshot", 2},
    {"win8_share_file", 3}, {"win8_share_url", 3}, {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2}, {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4}, {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3}, {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1}, {"win8_search_disable", 0}, {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0}, {"win8_secondarytile_pin", 8}, {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2}, {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2}, {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1}, {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1}, {"win8_livetile_notification_end", 0},
};
struct Rows {
  const Expected *rows;
  int count;
};
template <int N> Rows Of(const Expected (&rows)[N]) { return {rows, N}; }

struct Step {
  const char *trace;
  std::vector<Rows> families; // registered one after the other by the step
};

const std::vector<Step> &Steps() {
  static const std::vector<Step> steps = {
    {"HighScore..", {}},
    {"Game..", {Of(kGame)}},
    {"Math..", {Of(kMath)}},
    {"Graphic..", {Of(kGraphic)}},
    {"Action..", {Of(kAction)}},
    {"File..", {Of(kFile)}},
    {"Resource..", {Of(kResource)}},
    {"Interaction..", {Of(kInteraction)}},
    {"3D..", {Of(kD3D)}},
    {"Particle..", {Of(kParticle)}},
    {"Misc..", {Of(kMisc)}},
    {"DS..", {Of(kDS)}},
    {"Sound..", {Of(kSound)}},
    {"Physics..", {Of(kPhysics)}},
    {"Gamepad..", {Of(kGamepad)}},
    {"Buffers..", {Of(kBuffers), Of(kVertexBuffer)}},
    {"Networking..", {Of(kNetworking)}},
    {"Shaders..", {Of(kShader), Of(kVertexFormat), Of(kSteam), Of(kPush)}},
    {"Zuno..", {Of(kIAP), Of(kZuno), Of(kWin8)}},
  };
  return steps;
}

int Size(const Step &step) {
  int n = 0;
  for (const Rows &r : step.families) n += r.count;
  return n;
}

// The networking family lands with its own module: until its hook is set its
// step registers nothing.
bool Pending(const Step &step) {
  return std::strcmp(step.trace, "Networking..") == 0 && g_RunHooks.initNetworkFunctions == nullptr;
}

class FamilyRegistration : public BuiltinsTest {
protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    m_hooks = g_RunHooks;
    JoinSeams();
    FreeBuiltins();
  }
  void TearDown() override {
    FreeBuiltins();
    ExternalCallsLocked = false;
    g_ExternalCallsDisabledHook = m_externalHook;
    g_RunHooks = m_hooks;
    BuiltinsTest::TearDown();
  }
  void RegisterAll() {
    ::testing::internal::CaptureStdout();
    InitQFLFunctions();
    ::testing::internal::GetCapturedStdout();
  }
  // The names the registry holds from index first on.
  void ExpectRows(int first, const Expected *rows, int count, const char *family) {
    for (int i = 0; i < count; ++i) {
      const char *name = nullptr;
      BuiltinFunction function = nullptr;
      int args = -99;
      GetBuiltinInfo(first + i, &name, &function, &args);
      ASSERT_NE(name, nullptr) << family << " index " << first + i;
      EXPECT_STREQ(name, rows[i].name) << family << " index " << first + i;
      EXPECT_EQ(args, rows[i].args) << rows[i].name;
      EXPECT_NE(function, nullptr) << rows[i].name;
    }
  }

  RunHooks m_hooks{};
  bool (*m_externalHook)() = g_ExternalCallsDisabledHook;
};

TEST_F(FamilyRegistration, EveryFamilyRegistersEveryNameAtItsPlace) {
  const BuiltinFamilyStep *steps = nullptr;
  const int n = InitQFLFunctions_Steps(&steps);
  ASSERT_EQ(n, static_cast<int>(Steps().size()));
  int first = 0;
  for (int s = 0; s < n; ++s) {
    const Step &want = Steps()[static_cast<size_t>(s)];
    ASSERT_STREQ(steps[s].trace, want.trace);
    ASSERT_EQ(g_BuiltinCount, first) << want.trace;
    ::testing::internal::CaptureStdout();
    steps[s].registerFamily();
    ::testing::internal::GetCapturedStdout();
    if (Pending(want)) {
      EXPECT_EQ(g_BuiltinCount, first) << want.trace;
      continue;
    }
    ASSERT_EQ(g_BuiltinCount - first, Size(want)) << want.trace;
    for (const Rows &family : want.families) {
      ExpectRows(first, family.rows, family.count, want.trace);
      first += family.count;
    }
  }
  // No family registers a name of another: every name is found at its place.
  for (int i = 0; i < g_BuiltinCount; ++i) {
    int found = -1;
    EXPECT_TRUE(FindFunctionIndex(g_Builtins[i].name, &found)) << g_Builtins[i].name;
    EXPECT_EQ(found, i) << g_Builtins[i].name;
  }
}

TEST_F(FamilyRegistration, IndicesCountFromTheFirstFamilyOn) {
  RegisterAll();
  // A few fixed points, counted from the tables: the first and last names of
  // the start-up's families.
  int expected = 0;
  for (const Step &step : Steps()) {
    if (Pending(step)) continue;
    for (const Rows &family : step.families) {
      int index = -1;
      EXPECT_TRUE(FindFunctionIndex(family.rows[0].name, &index));
      EXPECT_EQ(index, expected) << family.rows[0].name;
      EXPECT_TRUE(FindFunctionIndex(family.rows[family.count - 1].name, &index));
      EXPECT_EQ(index, expected + family.count - 1) << family.rows[family.count - 1].name;
      expected += family.count;
    }
  }
  EXPECT_EQ(g_BuiltinCount, expected);
}

// Locked external calls (the flag, or the archive's no-external-calls
// switch) leave the 21 external names out and the rest of the family in
// its order.
TEST_F(FamilyRegistration, LockedExternalCallsLeaveOnlyTheirNamesOut) {
  std::vector<Expected> rest;
  for (const Expected &e : kMisc)
    if (std::strncmp(e.name, "external_", 9) != 0) rest.push_back(e);
  ASSERT_EQ(rest.size(), 76u);
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "flag" : "archive switch");
    FreeBuiltins();
    ExternalCallsLocked = way == 0;
    g_ExternalCallsDisabledHook = nullptr;
    if (way == 1) g_ExternalCallsDisabledHook = []() { return true; };
    InitMiscFunctions();
    ASSERT_EQ(g_BuiltinCount, 76);
    ExpectRows(0, rest.data(), static_cast<int>(rest.size()), "Misc..");
  }
  FreeBuiltins();
  ExternalCallsLocked = false;
  g_ExternalCallsDisabledHook = nullptr;
  InitMiscFunctions();
  EXPECT_EQ(g_BuiltinCount, 97);
  ExpectRows(0, kMisc, 97, "Misc..");
}

// Each name on the placeholder answers by its own name, is not fatal, and
// leaves the result at 0; a name registered after the families answers the
// same way, so the check holds once every family is built.
TEST_F(FamilyRegistration, EveryPlaceholderReportsItsOwnName) {
  RegisterAll();
  RegisterBuiltin("registration_probe_name", nullptr, 2);
  int placeholders = 0;
  ScriptValue args[2] = {MakeReal(1), MakeReal(2)};
  ::testing::internal::CaptureStdout(); // the reports, read through the console hook
  for (int i = 0; i < g_BuiltinCount; ++i) {
    if (!IsBuiltinPlaceholder(i)) continue;
    ++placeholders;
    TakeConsole();
    ScriptValue result = MakeReal(0);
    g_Builtins[i].function(result, nullptr, nullptr, 2, args);
    const std::string console = TakeConsole();
    EXPECT_NE(console.find(std::string(g_Builtins[i].name) + " is not available in this runtime"), std::string::npos)
        << g_Builtins[i].name << ": " << console;
    EXPECT_EQ(KindOf(result), static_cast<int>(KIND_REAL)) << g_Builtins[i].name;
    EXPECT_EQ(result.real, 0.0) << g_Builtins[i].name;
    EXPECT_FALSE(StoppingByError) << g_Builtins[i].name;
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE) << g_Builtins[i].name;
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_GE(placeholders, 1);
  EXPECT_TRUE(IsBuiltinPlaceholder(g_BuiltinCount - 1));
  // Names with their own functions are not on the placeholder.
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("instance_create", &index));
  EXPECT_FALSE(IsBuiltinPlaceholder(index));
  ASSERT_TRUE(FindFunctionIndex("ds_list_create", &index));
  EXPECT_FALSE(IsBuiltinPlaceholder(index));
}

} // namespace
} // namespace bttest
