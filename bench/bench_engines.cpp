// The script engines as a user measures them: whole processes, from start to
// exit. Each program runs as QFL through the conformance runner (qfl_run, on
// the bytecode machine and in the tree interpreter) and as the same algorithm
// in Lua 5.4 (lua5.4) and in LuaJIT's interpreter (luajit -joff). The runs
// are interleaved, one of each pair after the other round by round, so that
// the load of a shared machine falls on every runner alike; each time is the
// median of the rounds, and each ratio the median of the rounds' own ratios
// (a machine whose speed jumps between states from one run to the next
// moves the medians of the two runners apart, while the two runs of a round
// mostly share one state). Every run must print the program's answer.
//
//   bench_engines [--rounds R] [--runner PATH] [PROGRAM ...]
//
// Programs: start (an empty program: the runner's own start-up), fib, loop,
// strings, array, calls (a script of five arguments called from top-level
// code), nbody, qsort (a recursive sort of numbers in a 2-D array indexed
// with div and mod), with (a with statement over two instances), textscan,
// dsmap, dslist, and programs written as game code is: boolean (chains of
// &&, || and !), tilemap (a ds_grid walked with ds_list and ds_map look-ups),
// withone and withmany (with over one instance and over 100, on built-in
// variables), hudtext (numbers formatted and joined), calls05 (scripts of no
// to five arguments), mixed (reals and strings in the same variables),
// strgrid (a 2-D array of strings). Without
// names it runs them all and checks the targets (the bytecode machine at
// most 1.0 x Lua 5.4 on each program and never slower than the tree
// interpreter, the tree interpreter at most 2.0 x): exit code 1 when one is
// missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bench_Process.h"

namespace {

// One algorithm written twice, in QFL and in Lua, with the text that shows a run did the whole
// work. Both sides must do the same steps on the same numbers, since a ratio between runners means
// something only when the work is equal.
struct Program {
  // Used three ways: as the word on the command line, as the stem of the source files and as the
  // label in the tables. It must therefore be unique in kPrograms and fit a file name; two entries
  // of one name would write over each other's files, and the look-up in main would find just the
  // later one.
  const char *name;
  // Compared character by character with a run's whole output once trailing line ends are dropped.
  // Number formatting thus matters: mixed adds halves, so its Lua sum is a float that Lua 5.4
  // would print with .0 at the end, and the program formats it with %d to match QFL's text.
  const char *answer; // what every language prints
  // Top-level code first, then the scripts it calls, each opened by a #script line with its name.
  // In fib the first line is the program, and it calls the script below it.
  const char *qfl;
  // One text for lua5.4 and luajit, so it has to keep to what both understand; textscan, for
  // example, asks whether utf8 exists before it uses it. Arrays that start at 0 in QFL may start
  // at 1 here: qsort prints a[50, 0] there and a[51][1] here, the same element.
  const char *lua;
  // False for start alone, whose program does next to nothing. Its row still appears in the table,
  // but main draws no verdict from it, so it cannot turn the exit code to 1.
  bool targeted; // the targets hold for it (the start-up is shown beside them)
};

// An entry's index is its identity from here on: chosen, SourcePath, RunOnce and seconds all go by
// it. Several answers can be worked out by hand. calls adds i + 10 for i from 0 to 999999, so
// 499999500000 + 10000000 = 500009500000. with adds 1 to two x values 300000 times, starting from
// 1 and 2, so 600000 + 3 = 600003. textscan closes its literal before the f because a C++ hex
// escape takes in any hex digits that follow it.
const Program kPrograms[] = {
    {"start", "0", "show_debug_message(\"0\");\n", "print(0)\n", false},
    {"fib", "196418",
     "show_debug_message(string(fib(27)));\n"
     "#script fib\n"
     "if (argument0 < 2) return argument0;\n"
     "return fib(argument0 - 1) + fib(argument0 - 2);\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "print(fib(27))\n",
     true},
    {"loop", "49999988",
     "var s, i;\n"
     "s = 0;\n"
     "for (i = 0; i < 10000000; i += 1) { s += (i mod 7) * 2 - 1; }\n"
     "show_debug_message(string(s));\n",
     "local s = 0\n"
     "for i = 0, 9999999 do s = s + (i % 7) * 2 - 1 end\n"
     "print(s)\n",
     true},
    {"strings", "20000",
     "var t, i;\n"
     "t = \"\";\n"
     "for (i = 0; i < 20000; i += 1) { t += \"a\"; }\n"
     "show_debug_message(string(string_length(t)));\n",
     "local t = \"\"\n"
     "for i = 1, 20000 do t = t .. \"a\" end\n"
     "print(#t)\n",
     true},
    {"array", "999000000",
     "var a, i, j, s;\n"
     "for (i = 0; i < 1000; i += 1) for (j = 0; j < 1000; j += 1) a[i, j] = i + j;\n"
     "s = 0;\n"
     "for (i = 0; i < 1000; i += 1) for (j = 0; j < 1000; j += 1) s += a[i, j];\n"
     "show_debug_message(string(s));\n",
     "local a = {}\n"
     "for i = 0, 999 do a[i] = {} for j = 0, 999 do a[i][j] = i + j end end\n"
     "local s = 0\n"
     "for i = 0, 999 do for j = 0, 999 do s = s + a[i][j] end end\n"
     "print(s)\n",
     true},
    {"calls", "500009500000",
     "var s, i;\n"
     "s = 0;\n"
     "for (i = 0; i < 1000000; i += 1) s += add5(i, 1, 2, 3, 4);\n"
     "show_debug_message(string(s));\n"
     "#script add5\n"
     "return argument0 + argument1 + argument2 + argument3 + argument4;\n",
     "local function add5(a, b, c, d, e) return a + b + c + d + e end\n"
     "local s = 0\n"
     "for i = 0, 999999 do s = s + add5(i, 1, 2, 3, 4) end\n"
     "print(s)\n",
     true},
    {"nbody", "169083712",
     "var bx, by, bz, vx, vy, vz, m, n, i, j, k, dx, dy, dz, d2, mag, e, px, py, pz, sm, dpy;\n"
     "sm = 4 * 3.141592653589793 * 3.141592653589793;\n"
     "dpy = 365.24;\n"
     "bx[0] = 0; by[0] = 0; bz[0] = 0; vx[0] = 0; vy[0] = 0; vz[0] = 0; m[0] = sm;\n"
     "bx[1] = 4.84143144246472090; by[1] = -1.16032004402742839; bz[1] = -0.103622044471123109;\n"
     "vx[1] = 0.00166007664274403694 * dpy; vy[1] = 0.00769901118419740425 * dpy; vz[1] = -0.0000690460016972063023 * dpy;\n"
     "m[1] = 0.000954791938424326609 * sm;\n"
     "bx[2] = 8.34336671824457987; by[2] = 4.12479856412430479; bz[2] = -0.403523417114321381;\n"
     "vx[2] = -0.00276742510726862411 * dpy; vy[2] = 0.00499852801234917238 * dpy; vz[2] = 0.0000230417297573763929 * dpy;\n"
     "m[2] = 0.000285885980666130812 * sm;\n"
     "bx[3] = 12.8943695621391310; by[3] = -15.1111514016986312; bz[3] = -0.223307578892655734;\n"
     "vx[3] = 0.00296460137564761618 * dpy; vy[3] = 0.00237847173959480950 * dpy; vz[3] = -0.0000296589568540237556 * dpy;\n"
     "m[3] = 0.0000436624404335156298 * sm;\n"
     "bx[4] = 15.3796971148509165; by[4] = -25.9193146099879641; bz[4] = 0.179258772950371181;\n"
     "vx[4] = 0.00268067772490389322 * dpy; vy[4] = 0.00162824170038242295 * dpy; vz[4] = -0.0000951592254519715870 * dpy;\n"
     "m[4] = 0.0000515138902046611451 * sm;\n"
     "px = 0; py = 0; pz = 0;\n"
     "for (i = 0; i < 5; i += 1) { px += vx[i] * m[i]; py += vy[i] * m[i]; pz += vz[i] * m[i]; }\n"
     "vx[0] = -px / sm; vy[0] = -py / sm; vz[0] = -pz / sm;\n"
     "for (n = 0; n < 200000; n += 1) {\n"
     "  for (i = 0; i < 5; i += 1) {\n"
     "    for (j = i + 1; j < 5; j += 1) {\n"
     "      dx = bx[i] - bx[j];\n"
     "      dy = by[i] - by[j];\n"
     "      dz = bz[i] - bz[j];\n"
     "      d2 = dx * dx + dy * dy + dz * dz;\n"
     "      mag = 0.01 / (d2 * sqrt(d2));\n"
     "      vx[i] -= dx * m[j] * mag;\n"
     "      vy[i] -= dy * m[j] * mag;\n"
     "      vz[i] -= dz * m[j] * mag;\n"
     "      vx[j] += dx * m[i] * mag;\n"
     "      vy[j] += dy * m[i] * mag;\n"
     "      vz[j] += dz * m[i] * mag;\n"
     "    }\n"
     "  }\n"
     "  for (i = 0; i < 5; i += 1) {\n"
     "    bx[i] += 0.01 * vx[i];\n"
     "    by[i] += 0.01 * vy[i];\n"
     "    bz[i] += 0.01 * vz[i];\n"
     "  }\n"
     "}\n"
     "e = 0;\n"
     "for (i = 0; i < 5; i += 1) {\n"
     "  e += 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);\n"
     "  for (j = i + 1; j < 5; j += 1) {\n"
     "    dx = bx[i] - bx[j];\n"
     "    dy = by[i] - by[j];\n"
     "    dz = bz[i] - bz[j];\n"
     "    e -= m[i] * m[j] / sqrt(dx * dx + dy * dy + dz * dz);\n"
     "  }\n"
     "}\n"
     "show_debug_message(string(floor(-e * 1000000000)));\n",
     "local sqrt = math.sqrt\n"
     "local pi = 3.141592653589793\n"
     "local sm = 4 * pi * pi\n"
     "local dpy = 365.24\n"
     "local x = {0, 4.84143144246472090, 8.34336671824457987, 12.8943695621391310, 15.3796971148509165}\n"
     "local y = {0, -1.16032004402742839, 4.12479856412430479, -15.1111514016986312, -25.9193146099879641}\n"
     "local z = {0, -0.103622044471123109, -0.403523417114321381, -0.223307578892655734, 0.179258772950371181}\n"
     "local vx = {0, 0.00166007664274403694 * dpy, -0.00276742510726862411 * dpy, 0.00296460137564761618 * dpy, 0.00268067772490389322 * dpy}\n"
     "local vy = {0, 0.00769901118419740425 * dpy, 0.00499852801234917238 * dpy, 0.00237847173959480950 * dpy, 0.00162824170038242295 * dpy}\n"
     "local vz = {0, -0.0000690460016972063023 * dpy, 0.0000230417297573763929 * dpy, -0.0000296589568540237556 * dpy, -0.0000951592254519715870 * dpy}\n"
     "local m = {sm, 0.000954791938424326609 * sm, 0.000285885980666130812 * sm, 0.0000436624404335156298 * sm, 0.0000515138902046611451 * sm}\n"
     "local px, py, pz = 0, 0, 0\n"
     "for i = 1, 5 do px = px + vx[i] * m[i]; py = py + vy[i] * m[i]; pz = pz + vz[i] * m[i] end\n"
     "vx[1] = -px / sm; vy[1] = -py / sm; vz[1] = -pz / sm\n"
     "for n = 1, 200000 do\n"
     "  for i = 1, 5 do\n"
     "    for j = i + 1, 5 do\n"
     "      local dx = x[i] - x[j]\n"
     "      local dy = y[i] - y[j]\n"
     "      local dz = z[i] - z[j]\n"
     "      local d2 = dx * dx + dy * dy + dz * dz\n"
     "      local mag = 0.01 / (d2 * sqrt(d2))\n"
     "      vx[i] = vx[i] - dx * m[j] * mag\n"
     "      vy[i] = vy[i] - dy * m[j] * mag\n"
     "      vz[i] = vz[i] - dz * m[j] * mag\n"
     "      vx[j] = vx[j] + dx * m[i] * mag\n"
     "      vy[j] = vy[j] + dy * m[i] * mag\n"
     "      vz[j] = vz[j] + dz * m[i] * mag\n"
     "    end\n"
     "  end\n"
     "  for i = 1, 5 do\n"
     "    x[i] = x[i] + 0.01 * vx[i]\n"
     "    y[i] = y[i] + 0.01 * vy[i]\n"
     "    z[i] = z[i] + 0.01 * vz[i]\n"
     "  end\n"
     "end\n"
     "local e = 0\n"
     "for i = 1, 5 do\n"
     "  e = e + 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])\n"
     "  for j = i + 1, 5 do\n"
     "    local dx = x[i] - x[j]\n"
     "    local dy = y[i] - y[j]\n"
     "    local dz = z[i] - z[j]\n"
     "    e = e - m[i] * m[j] / sqrt(dx * dx + dy * dy + dz * dz)\n"
     "  end\n"
     "end\n"
     "print(math.floor(-e * 1000000000))\n",
     true},
    {"qsort", "1070470491",
     "var k, seed, bad;\n"
     "seed = 42;\n"
     "for (k = 0; k < 100000; k += 1) { seed = (seed * 16807) mod 2147483647; a[k div 1000, k mod 1000] = seed; }\n"
     "qs(0, 99999);\n"
     "bad = 0;\n"
     "for (k = 1; k < 100000; k += 1) if (a[(k - 1) div 1000, (k - 1) mod 1000] > a[k div 1000, k mod 1000]) bad += 1;\n"
     "if (bad > 0) show_debug_message(\"unsorted\") else show_debug_message(string(a[50, 0]));\n"
     "#script qs\n"
     "var lo, hi, i, j, m, p, t;\n"
     "lo = argument0;\n"
     "hi = argument1;\n"
     "i = lo;\n"
     "j = hi;\n"
     "m = (lo + hi) div 2;\n"
     "p = a[m div 1000, m mod 1000];\n"
     "while (i <= j) {\n"
     "  while (a[i div 1000, i mod 1000] < p) i += 1;\n"
     "  while (a[j div 1000, j mod 1000] > p) j -= 1;\n"
     "  if (i <= j) {\n"
     "    t = a[i div 1000, i mod 1000];\n"
     "    a[i div 1000, i mod 1000] = a[j div 1000, j mod 1000];\n"
     "    a[j div 1000, j mod 1000] = t;\n"
     "    i += 1;\n"
     "    j -= 1;\n"
     "  }\n"
     "}\n"
     "if (lo < j) qs(lo, j);\n"
     "if (i < hi) qs(i, hi);\n",
     "local floor = math.floor\n"
     "local a = {}\n"
     "for r = 1, 100 do a[r] = {} end\n"
     "local seed = 42\n"
     "for k = 0, 99999 do seed = (seed * 16807) % 2147483647; a[floor(k / 1000) + 1][k % 1000 + 1] = seed end\n"
     "local function qs(lo, hi)\n"
     "  local i, j = lo, hi\n"
     "  local m = floor((lo + hi) / 2)\n"
     "  local p = a[floor(m / 1000) + 1][m % 1000 + 1]\n"
     "  while i <= j do\n"
     "    while a[floor(i / 1000) + 1][i % 1000 + 1] < p do i = i + 1 end\n"
     "    while a[floor(j / 1000) + 1][j % 1000 + 1] > p do j = j - 1 end\n"
     "    if i <= j then\n"
     "      local t = a[floor(i / 1000) + 1][i % 1000 + 1]\n"
     "      a[floor(i / 1000) + 1][i % 1000 + 1] = a[floor(j / 1000) + 1][j % 1000 + 1]\n"
     "      a[floor(j / 1000) + 1][j % 1000 + 1] = t\n"
     "      i = i + 1\n"
     "      j = j - 1\n"
     "    end\n"
     "  end\n"
     "  if lo < j then qs(lo, j) end\n"
     "  if i < hi then qs(i, hi) end\n"
     "end\n"
     "qs(0, 99999)\n"
     "local bad = 0\n"
     "for k = 1, 99999 do if a[floor((k - 1) / 1000) + 1][(k - 1) % 1000 + 1] > a[floor(k / 1000) + 1][k % 1000 + 1] then bad = bad + 1 end end\n"
     "if bad > 0 then print(\"unsorted\") else print(a[51][1]) end\n",
     true},
    {"with", "600003",
     "var i;\n"
     "for (i = 0; i < 300000; i += 1) with (obj_other) x += 1;\n"
     "show_debug_message(string((100001).x + (100002).x));\n",
     "local objs = {{x = 1}, {x = 2}}\n"
     "for i = 1, 300000 do\n"
     "  for _, o in ipairs(objs) do o.x = o.x + 1 end\n"
     "end\n"
     "print(objs[1].x + objs[2].x)\n",
     true},
    // A 100 KB string read character by character by position, as game code
    // reads it (the length asked again in the loop's condition), then split
    // into words by position, copy and delete.
    {"textscan", "7300 21900 73000",
     "var t, i, n, c, p, w, words, total;\n"
     "t = string_repeat(\"abc d\xC3\xA9"
     "f ghij \", 7300);\n"
     "n = 0;\n"
     "for (i = 1; i <= string_length(t); i += 1) {\n"
     "  c = string_char_at(t, i);\n"
     "  if (c == \"\xC3\xA9\") n += 1;\n"
     "}\n"
     "words = 0;\n"
     "total = 0;\n"
     "p = string_pos(\" \", t);\n"
     "while (p > 0) {\n"
     "  w = string_copy(t, 1, p - 1);\n"
     "  total += string_length(w);\n"
     "  words += 1;\n"
     "  t = string_delete(t, 1, p);\n"
     "  p = string_pos(\" \", t);\n"
     "}\n"
     "show_debug_message(string(n) + \" \" + string(words) + \" \" + string(total));\n",
     "local t = string.rep(\"abc d\xC3\xA9"
     "f ghij \", 7300)\n"
     "local n, i, len = 0, 1, #t\n"
     "while i <= len do\n"
     "  local b = string.byte(t, i)\n"
     "  local size = b < 0x80 and 1 or (b < 0xE0 and 2 or 3)\n"
     "  local c = string.sub(t, i, i + size - 1)\n"
     "  if c == \"\xC3\xA9\" then n = n + 1 end\n"
     "  i = i + size\n"
     "end\n"
     "local words, total = 0, 0\n"
     "-- LuaJIT has no utf8 library: there the lead bytes are counted.\n"
     "local ulen = utf8 and utf8.len or function(s) return select(2, string.gsub(s, \"[^\\128-\\191]\", \"\")) end\n"
     "local p = string.find(t, \" \", 1, true)\n"
     "while p do\n"
     "  local w = string.sub(t, 1, p - 1)\n"
     "  total = total + ulen(w)\n"
     "  words = words + 1\n"
     "  t = string.sub(t, p + 1)\n"
     "  p = string.find(t, \" \", 1, true)\n"
     "end\n"
     "print(n .. \" \" .. words .. \" \" .. total)\n",
     true},
    // 100,000 string keys added to a map, found, and half of them deleted (in
    // Lua a table).
    {"dsmap", "4999950000 50000",
     "var m, i, s;\n"
     "m = ds_map_create();\n"
     "for (i = 0; i < 100000; i += 1) ds_map_add(m, \"k\" + string(i), i);\n"
     "s = 0;\n"
     "for (i = 0; i < 100000; i += 1) s += ds_map_find_value(m, \"k\" + string(i));\n"
     "for (i = 0; i < 100000; i += 2) ds_map_delete(m, \"k\" + string(i));\n"
     "show_debug_message(string(s) + \" \" + string(ds_map_size(m)));\n",
     "local m = {}\n"
     "for i = 0, 99999 do m[\"k\" .. i] = i end\n"
     "local s = 0\n"
     "for i = 0, 99999 do s = s + m[\"k\" .. i] end\n"
     "for i = 0, 99999, 2 do m[\"k\" .. i] = nil end\n"
     "local n = 0\n"
     "for _ in pairs(m) do n = n + 1 end\n"
     "print(s .. \" \" .. n)\n",
     true},
    // 100,000 values added to a list, found by position, replaced, and half
    // of them removed from its end.
    {"dslist", "4999950000 2499950000 50000",
     "var l, i, s, t;\n"
     "l = ds_list_create();\n"
     "for (i = 0; i < 100000; i += 1) ds_list_add(l, i);\n"
     "s = 0;\n"
     "for (i = 0; i < 100000; i += 1) s += ds_list_find_value(l, i);\n"
     "for (i = 0; i < 100000; i += 1) ds_list_replace(l, i, i * 2);\n"
     "for (i = 0; i < 50000; i += 1) ds_list_delete(l, ds_list_size(l) - 1);\n"
     "t = 0;\n"
     "for (i = 0; i < ds_list_size(l); i += 1) t += ds_list_find_value(l, i);\n"
     "show_debug_message(string(s) + \" \" + string(t) + \" \" + string(ds_list_size(l)));\n",
     "local l = {}\n"
     "for i = 0, 99999 do l[#l + 1] = i end\n"
     "local s = 0\n"
     "for i = 0, 99999 do s = s + l[i + 1] end\n"
     "for i = 0, 99999 do l[i + 1] = i * 2 end\n"
     "for i = 1, 50000 do l[#l] = nil end\n"
     "local t = 0\n"
     "for i = 0, #l - 1 do t = t + l[i + 1] end\n"
     "print(s .. \" \" .. t .. \" \" .. #l)\n",
     true}, // Visibility tests as a game writes them: chains of && and || with ! in
    // if conditions and in a while loop's condition.
    {"boolean", "591317 215028 3285712",
     "var i, px, py, alive, shielded, hits, blocked, steps, k, left;\n"
     "hits = 0;\n"
     "blocked = 0;\n"
     "steps = 0;\n"
     "for (i = 0; i < 1000000; i += 1) {\n"
     "  px = (i * 37) mod 640;\n"
     "  py = (i * 91) mod 480;\n"
     "  alive = (i mod 11) != 0;\n"
     "  shielded = (i mod 7) == 3;\n"
     "  if (alive && px >= 16 && px < 624 && py >= 16 && py < 464) {\n"
     "    if (!shielded && !((px > 300 && px < 340) || (py > 220 && py < 260))) hits += 1;\n"
     "    else blocked += 1;\n"
     "  }\n"
     "  k = 0;\n"
     "  left = i mod 13;\n"
     "  while (k < 8 && (left > 0 || k == 0) && !(k == 5 && shielded)) {\n"
     "    k += 1;\n"
     "    left -= 2;\n"
     "  }\n"
     "  steps += k;\n"
     "}\n"
     "show_debug_message(string(hits) + \" \" + string(blocked) + \" \" + string(steps));\n",
     "local hits, blocked, steps = 0, 0, 0\n"
     "for i = 0, 999999 do\n"
     "  local px = (i * 37) % 640\n"
     "  local py = (i * 91) % 480\n"
     "  local alive = (i % 11) ~= 0\n"
     "  local shielded = (i % 7) == 3\n"
     "  if alive and px >= 16 and px < 624 and py >= 16 and py < 464 then\n"
     "    if not shielded and not ((px > 300 and px < 340) or (py > 220 and py < 260)) then hits = hits + 1\n"
     "    else blocked = blocked + 1 end\n"
     "  end\n"
     "  local k = 0\n"
     "  local left = i % 13\n"
     "  while k < 8 and (left > 0 or k == 0) and not (k == 5 and shielded) do\n"
     "    k = k + 1\n"
     "    left = left - 2\n"
     "  end\n"
     "  steps = steps + k\n"
     "end\n"
     "print(hits .. \" \" .. blocked .. \" \" .. steps)\n",
     true},
    // A tile map in a ds_grid walked pass by pass: each tile's name from a
    // ds_list, its cost from a ds_map, the neighbours read and some tiles
    // changed (in Lua tables).
    {"tilemap", "7471323 5910",
     "var w, h, g, names, costs, i, j, t, pass, s, changed;\n"
     "w = 200;\n"
     "h = 150;\n"
     "g = ds_grid_create(w, h);\n"
     "names = ds_list_create();\n"
     "ds_list_add(names, \"grass\");\n"
     "ds_list_add(names, \"water\");\n"
     "ds_list_add(names, \"rock\");\n"
     "ds_list_add(names, \"sand\");\n"
     "costs = ds_map_create();\n"
     "ds_map_add(costs, \"grass\", 1);\n"
     "ds_map_add(costs, \"water\", 5);\n"
     "ds_map_add(costs, \"rock\", 9);\n"
     "ds_map_add(costs, \"sand\", 2);\n"
     "for (j = 0; j < h; j += 1)\n"
     "  for (i = 0; i < w; i += 1)\n"
     "    ds_grid_set(g, i, j, (i * 7 + j * 13 + (i * j) mod 5) mod 4);\n"
     "s = 0;\n"
     "changed = 0;\n"
     "for (pass = 0; pass < 60; pass += 1) {\n"
     "  for (j = 1; j < h - 1; j += 1) {\n"
     "    for (i = 1; i < w - 1; i += 1) {\n"
     "      t = ds_grid_get(g, i, j);\n"
     "      s += ds_map_find_value(costs, ds_list_find_value(names, t));\n"
     "      if (t == ds_grid_get(g, i - 1, j) && t != ds_grid_get(g, i, j + 1)) {\n"
     "        ds_grid_set(g, i, j, (t + 1) mod 4);\n"
     "        changed += 1;\n"
     "      }\n"
     "    }\n"
     "  }\n"
     "}\n"
     "show_debug_message(string(s) + \" \" + string(changed));\n",
     "local w, h = 200, 150\n"
     "local g = {}\n"
     "for i = 0, w - 1 do g[i] = {} end\n"
     "local names = {\"grass\", \"water\", \"rock\", \"sand\"}\n"
     "local costs = {grass = 1, water = 5, rock = 9, sand = 2}\n"
     "for j = 0, h - 1 do\n"
     "  for i = 0, w - 1 do\n"
     "    g[i][j] = (i * 7 + j * 13 + (i * j) % 5) % 4\n"
     "  end\n"
     "end\n"
     "local s, changed = 0, 0\n"
     "for pass = 0, 59 do\n"
     "  for j = 1, h - 2 do\n"
     "    for i = 1, w - 2 do\n"
     "      local t = g[i][j]\n"
     "      s = s + costs[names[t + 1]]\n"
     "      if t == g[i - 1][j] and t ~= g[i][j + 1] then\n"
     "        g[i][j] = (t + 1) % 4\n"
     "        changed = changed + 1\n"
     "      end\n"
     "    end\n"
     "  end\n"
     "end\n"
     "print(s .. \" \" .. changed)\n",
     true},
    // A with statement over one instance by its id, its body setting built-in
    // variables (x from other.x, y, image_angle) each step.
    {"withone", "322 163 129",
     "var i;\n"
     "x = 0;\n"
     "y = 100;\n"
     "for (i = 0; i < 1000003; i += 1) {\n"
     "  x = i mod 640;\n"
     "  with (100001) {\n"
     "    x = other.x + (i mod 5) - 2;\n"
     "    y += 1;\n"
     "    if (y >= 480) y -= 480;\n"
     "    image_angle = (image_angle + 3) mod 360;\n"
     "  }\n"
     "}\n"
     "show_debug_message(string((100001).x) + \" \" + string((100001).y) + \" \" + string((100001).image_angle));\n",
     "local self = {x = 0, y = 100}\n"
     "local target = {x = 1, y = 0, image_angle = 0}\n"
     "for i = 0, 1000002 do\n"
     "  self.x = i % 640\n"
     "  local o = target\n"
     "  o.x = self.x + (i % 5) - 2\n"
     "  o.y = o.y + 1\n"
     "  if o.y >= 480 then o.y = o.y - 480 end\n"
     "  o.image_angle = (o.image_angle + 3) % 360\n"
     "end\n"
     "print(target.x .. \" \" .. target.y .. \" \" .. target.image_angle)\n",
     true},
    // A with statement over 100 instances of one object (the runner makes
    // them for the line "#others 100"), moving each by built-in variables
    // (id, x, y), frame after frame.
    {"withmany", "58450",
     "#others 100\n"
     "var frame, s;\n"
     "for (frame = 0; frame < 10000; frame += 1) {\n"
     "  with (obj_other) {\n"
     "    x += 1 + (id mod 3);\n"
     "    if (x >= 640) x -= 640;\n"
     "    y = (y + x) mod 480;\n"
     "  }\n"
     "}\n"
     "s = 0;\n"
     "with (obj_other) s += x + y;\n"
     "show_debug_message(string(s));\n",
     "local objs = {}\n"
     "for k = 1, 100 do objs[k] = {id = 100000 + k, x = k, y = 0} end\n"
     "for frame = 0, 9999 do\n"
     "  for _, o in ipairs(objs) do\n"
     "    o.x = o.x + 1 + (o.id % 3)\n"
     "    if o.x >= 640 then o.x = o.x - 640 end\n"
     "    o.y = (o.y + o.x) % 480\n"
     "  end\n"
     "end\n"
     "local s = 0\n"
     "for _, o in ipairs(objs) do s = s + o.x + o.y end\n"
     "print(s)\n",
     true},
    // A HUD's texts made each step from numbers: string, string_format,
    // string_repeat and joins.
    {"hudtext", "8555555 Score: 4999975  Lives: 3  Time:  3333.32 ****",
     "var i, pts, t, n;\n"
     "n = 0;\n"
     "for (i = 0; i < 200000; i += 1) {\n"
     "  pts = i * 25;\n"
     "  t = \"Score: \" + string(pts) + \"  Lives: \" + string(i mod 4) + \"  Time: \" + string_format(i / 60, 6, 2) + \" \" + string_repeat(\"*\", i mod 5);\n"
     "  n += string_length(t);\n"
     "}\n"
     "show_debug_message(string(n) + \" \" + t);\n",
     "local n, t = 0, \"\"\n"
     "for i = 0, 199999 do\n"
     "  local score = i * 25\n"
     "  t = \"Score: \" .. string.format(\"%d\", score) .. \"  Lives: \" .. string.format(\"%d\", i % 4) .. \"  Time: \" .. string.format(\"%8.2f\", i / 60) .. \" \" .. string.rep(\"*\", i % 5)\n"
     "  n = n + #t\n"
     "end\n"
     "print(n .. \" \" .. t)\n",
     true},
    // Scripts of no to five arguments, called from one loop, as a game's
    // helpers are.
    {"calls05", "2143751779600",
     "var i, s;\n"
     "s = 0;\n"
     "for (i = 0; i < 1000000; i += 1) {\n"
     "  s += scr_tick() + scr_double(i) + scr_max2(i, 100000) + scr_clamp(i, 5000, 150000)\n"
     "     + scr_in_rect(i mod 640, i mod 480, 100, 400) + scr_mix(i, 1, 2, 3, 4);\n"
     "}\n"
     "show_debug_message(string(s));\n"
     "#script scr_tick\n"
     "return 1;\n"
     "#script scr_double\n"
     "return argument0 * 2;\n"
     "#script scr_max2\n"
     "if (argument0 > argument1) return argument0;\n"
     "return argument1;\n"
     "#script scr_clamp\n"
     "if (argument0 < argument1) return argument1;\n"
     "if (argument0 > argument2) return argument2;\n"
     "return argument0;\n"
     "#script scr_in_rect\n"
     "return argument0 >= argument2 && argument0 < argument3 && argument1 >= argument2 && argument1 < argument3;\n"
     "#script scr_mix\n"
     "return argument0 * argument1 + argument2 - argument3 * argument4;\n",
     "local function scr_tick() return 1 end\n"
     "local function scr_double(a) return a * 2 end\n"
     "local function scr_max2(a, b) if a > b then return a end return b end\n"
     "local function scr_clamp(v, lo, hi) if v < lo then return lo end if v > hi then return hi end return v end\n"
     "local function scr_in_rect(px, py, lo, hi) if px >= lo and px < hi and py >= lo and py < hi then return 1 end return 0 end\n"
     "local function scr_mix(a, b, c, d, e) return a * b + c - d * e end\n"
     "local s = 0\n"
     "for i = 0, 999999 do\n"
     "  s = s + scr_tick() + scr_double(i) + scr_max2(i, 100000) + scr_clamp(i, 5000, 150000)\n"
     "        + scr_in_rect(i % 640, i % 480, 100, 400) + scr_mix(i, 1, 2, 3, 4)\n"
     "end\n"
     "print(string.format(\"%d\", s))\n",
     true},
    // Values that are reals or strings in the same variables and array: the
    // type asked, strings joined from numbers and read back with real.
    {"mixed", "15014920000 1280003",
     "var i, v, s, n, k, label, slot;\n"
     "s = 0;\n"
     "n = 0;\n"
     "for (i = 0; i < 8; i += 1) slot[i] = 0;\n"
     "for (i = 0; i < 300000; i += 1) {\n"
     "  if (i mod 3 == 0) v = \"item\" + string(i mod 10);\n"
     "  else v = i * 0.5;\n"
     "  if (is_string(v)) {\n"
     "    n += string_length(v);\n"
     "    if (v == \"item7\") s += 7;\n"
     "  } else {\n"
     "    s += v;\n"
     "  }\n"
     "  k = real(string(i mod 100));\n"
     "  s += k;\n"
     "  slot[i mod 8] = v;\n"
     "  label = \"x\" + string(k) + \":\";\n"
     "  if (is_real(slot[(i + 3) mod 8])) n += string_length(label);\n"
     "}\n"
     "show_debug_message(string(s) + \" \" + string(n));\n",
     "local s, n = 0, 0\n"
     "local slot = {}\n"
     "for i = 0, 7 do slot[i] = 0 end\n"
     "for i = 0, 299999 do\n"
     "  local v\n"
     "  if i % 3 == 0 then v = \"item\" .. string.format(\"%d\", i % 10)\n"
     "  else v = i * 0.5 end\n"
     "  if type(v) == \"string\" then\n"
     "    n = n + #v\n"
     "    if v == \"item7\" then s = s + 7 end\n"
     "  else\n"
     "    s = s + v\n"
     "  end\n"
     "  local k = tonumber(string.format(\"%d\", i % 100))\n"
     "  s = s + k\n"
     "  slot[i % 8] = v\n"
     "  local label = \"x\" .. string.format(\"%d\", k) .. \":\"\n"
     "  if type(slot[(i + 3) % 8]) == \"number\" then n = n + #label end\n"
     "end\n"
     "print(string.format(\"%d\", s) .. \" \" .. n)\n",
     true},
    // A 2-D array of one-character strings: compared with neighbours,
    // changed, and joined row by row.
    {"strgrid", "75872 209214 527900",
     "var map, i, j, pass, row, walls, same, total, c;\n"
     "for (j = 0; j < 60; j += 1)\n"
     "  for (i = 0; i < 80; i += 1) {\n"
     "    c = (i * 3 + j * 5 + (i * j) mod 7) mod 4;\n"
     "    if (c == 0) map[j, i] = \"#\";\n"
     "    else if (c == 1) map[j, i] = \".\";\n"
     "    else if (c == 2) map[j, i] = \"~\";\n"
     "    else map[j, i] = \"..\";\n"
     "  }\n"
     "walls = 0;\n"
     "same = 0;\n"
     "total = 0;\n"
     "for (pass = 0; pass < 100; pass += 1) {\n"
     "  for (j = 1; j < 59; j += 1) {\n"
     "    row = \"\";\n"
     "    for (i = 1; i < 79; i += 1) {\n"
     "      if (map[j, i] == \"#\") walls += 1;\n"
     "      if (map[j, i] == map[j - 1, i] || map[j, i] == map[j, i + 1]) {\n"
     "        same += 1;\n"
     "        if (map[j, i] == \"~\") map[j, i] = \".\" else map[j, i] = \"~\";\n"
     "      }\n"
     "      row += map[j, i];\n"
     "    }\n"
     "    total += string_length(row);\n"
     "  }\n"
     "}\n"
     "show_debug_message(string(walls) + \" \" + string(same) + \" \" + string(total));\n",
     "local map = {}\n"
     "for j = 0, 59 do\n"
     "  map[j] = {}\n"
     "  for i = 0, 79 do\n"
     "    local c = (i * 3 + j * 5 + (i * j) % 7) % 4\n"
     "    if c == 0 then map[j][i] = \"#\"\n"
     "    elseif c == 1 then map[j][i] = \".\"\n"
     "    elseif c == 2 then map[j][i] = \"~\"\n"
     "    else map[j][i] = \"..\" end\n"
     "  end\n"
     "end\n"
     "local walls, same, total = 0, 0, 0\n"
     "for pass = 0, 99 do\n"
     "  for j = 1, 58 do\n"
     "    local row = \"\"\n"
     "    for i = 1, 78 do\n"
     "      if map[j][i] == \"#\" then walls = walls + 1 end\n"
     "      if map[j][i] == map[j - 1][i] or map[j][i] == map[j][i + 1] then\n"
     "        same = same + 1\n"
     "        if map[j][i] == \"~\" then map[j][i] = \".\" else map[j][i] = \"~\" end\n"
     "      end\n"
     "      row = row .. map[j][i]\n"
     "    end\n"
     "    total = total + #row\n"
     "  end\n"
     "end\n"
     "print(walls .. \" \" .. same .. \" \" .. total)\n",
     true},
};
// Follows the table by itself, 20 at present. It also sizes seconds in main, which keeps a slot
// for a program even when it was not chosen.
constexpr int kProgramCount = sizeof kPrograms / sizeof kPrograms[0];

// The values index kRunnerNames, the medians and seconds[program], and RUNNER_COUNT must stay last
// to size them. The order carries meaning as well: main's clean-up takes everything from RUN_LUA
// up as a Lua runner, so a QFL runner must be put before it and a Lua one after.
enum Runner { RUN_VM, RUN_TREE, RUN_LUA, RUN_LUAJIT, RUNNER_COUNT };
const char *const kRunnerNames[RUNNER_COUNT] = {"vm", "tree", "lua5.4", "luajit -joff"};

#ifndef QF_QFL_RUN
// A build can define this as a string with the full path of the runner. The bare name is the
// fallback, and because the process is started with posix_spawnp, a name without a slash is
// searched for on PATH.
#define QF_QFL_RUN "qfl_run"
#endif

std::string g_QflRun = QF_QFL_RUN;
// Set once in main, after mkdtemp has made the folder; SourcePath builds on it, so no path may be
// asked for before that.
std::string g_Folder;

using bench::Median;
using bench::PairedRatio;
using bench::PrintLoad;
using bench::WriteText;

// Names the file of a program in one language, for example the folder's path plus /fib.lua for
// program 1 with lua true. Writing, running and removing all come through here, so the three agree
// on the name.
std::string SourcePath(int program, bool lua) {
  return g_Folder + "/" + kPrograms[program].name + (lua ? ".lua" : ".qfl");
}

// Runs one process to its end; the seconds from its start to its exit, or a
// negative value when it failed or printed something other than the answer.
double RunOnce(int program, Runner runner, std::string *printed) {
  // Four runners share two files: vm and tree read the same .qfl text, lua5.4 and luajit the same
  // .lua text. Within each pair a difference in time therefore comes from the engine and not from
  // the source.
  const std::string source = SourcePath(program, runner == RUN_LUA || runner == RUN_LUAJIT);
  std::vector<std::string> argv;
  // The QFL runner takes its mode as the first argument and the source after it. The Lua commands
  // are bare names and so must be on PATH, or the run counts as failed.
  switch (runner) {
  case RUN_VM: argv = {g_QflRun, "vm", source}; break;
  case RUN_TREE: argv = {g_QflRun, "tree", source}; break;
  case RUN_LUA: argv = {"lua5.4", source}; break;
  // Stands for RUN_LUAJIT, yet catches any other value too: a runner added to the enum without a
  // case of its own would be timed as LuaJIT with no warning.
  default: argv = {"luajit", "-joff", source}; break;
  }
  // The answer goes along so that a wrong result comes back as a negative time, as a crash does,
  // and cannot enter the medians. printed keeps the text in both cases, for main's error message.
  return bench::RunProcess(argv, kPrograms[program].answer, printed);
}

} // namespace

// Reads the arguments, writes the chosen programs to a temporary folder, runs them round by round,
// removes the files and only then computes and prints. The exit code is 2 when the arguments are
// wrong, the programs cannot be written or a run fails, 1 when a full run misses a target, and 0
// otherwise.
int main(int argc, char **argv) {
  // An odd number makes the median a time that was measured: with 11 rounds it is the sixth in
  // order, while 10 would give the mean of the fifth and sixth.
  int rounds = 11;
  // Indexes into kPrograms, in the order named. A name given twice is entered twice and so runs
  // twice a round: fib fib with 11 rounds collects 22 times for each runner and prints the row
  // twice. The pairing holds, since a full pass adds one time to each runner.
  std::vector<int> chosen;
  for (int i = 1; i < argc; ++i) {
    // The test for a following argument keeps argv[++i] away from the end of the array. A --rounds
    // that stands last fails it, falls through to the program names, matches none and ends in the
    // usage text.
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is no number, so --rounds 0 and --rounds x both become 1 round;
      // without a round there would be nothing to take a median of. The ++i also steps over the
      // number, which would otherwise be looked up as a program.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--runner") == 0 && i + 1 < argc) {
      g_QflRun = argv[++i];
    } else {
      int found = -1;
      for (int p = 0; p < kProgramCount; ++p)
        if (std::strcmp(argv[i], kPrograms[p].name) == 0) found = p;
      if (found < 0) {
        // The list of names comes from the table, so a new program shows up in it without a change
        // here. Leaving at this point needs no clean-up, as the folder is made only after all the
        // arguments have been read.
        std::fprintf(stderr, "usage: bench_engines [--rounds R] [--runner PATH] [PROGRAM ...]\nprograms:");
        for (const Program &program : kPrograms) std::fprintf(stderr, " %s", program.name);
        std::fprintf(stderr, "\n");
        return 2;
      }
      chosen.push_back(found);
    }
  }
  // Has to be asked before the next lines fill the list, after which chosen is no longer empty. It
  // stays true when only --rounds or --runner were given, so such a run still checks the targets
  // for the exit code.
  const bool standard = chosen.empty();
  if (standard)
    for (int p = 0; p < kProgramCount; ++p) chosen.push_back(p);

  // An array and not a pointer to a literal, because mkdtemp writes the name it picked over the
  // six X's in place.
  char folder[] = "/tmp/qf_bench_engines_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  g_Folder = folder;
  for (int p : chosen) {
    if (!WriteText(SourcePath(p, false), kPrograms[p].qfl) || !WriteText(SourcePath(p, true), kPrograms[p].lua)) {
      std::fprintf(stderr, "cannot write the programs in %s\n", folder);
      return 2;
    }
  }

  PrintLoad("before");
  std::printf("runner %s, %d rounds, whole processes, median seconds, ratios the medians of each round's own\n",
              g_QflRun.c_str(), rounds);
  // seconds[program][runner][round]
  std::vector<std::vector<std::vector<double>>> seconds(kProgramCount,
                                                        std::vector<std::vector<double>>(RUNNER_COUNT));
  // Carries a failure out of three nested loops: the innermost breaks on it, the program loop
  // checks it after the runners, and the round loop has it in its condition.
  bool wrong = false;
  // Rounds on the outside, programs inside: the runs of one program are spread over the whole
  // measurement, so a slow spell of the machine touches some rounds of several programs and not
  // all the rounds of one. The medians can then pass over those rounds.
  for (int round = 0; round < rounds && !wrong; ++round) {
    for (int p : chosen) {
      // The runners take turns in a rotating order, so that none always
      // follows the same one.
      for (int k = 0; k < RUNNER_COUNT; ++k) {
        // Round 0 runs vm, tree, lua5.4, luajit; round 1 starts at tree and ends with vm, where k
        // = 3 gives (3 + 1) % 4 = 0. After four rounds the order repeats, so of 11 rounds three
        // begin with each of vm, tree and lua5.4 and two with luajit. Whatever the shift, the four
        // values of k reach the four runners once each.
        const Runner runner = static_cast<Runner>((k + round) % RUNNER_COUNT);
        std::string printed;
        const double t = RunOnce(p, runner, &printed);
        // A single bad run ends the benchmark. Going on would leave this runner with fewer times
        // than the others, and from then on equal positions in the lists would no longer stand for
        // the same round.
        if (t < 0) {
          // The expected and the printed text together help to tell the causes apart: a runner
          // that is not installed leaves the printed text empty, since RunProcess clears it before
          // it starts, while an engine that computed something else shows its own result.
          std::fprintf(stderr, "%s on %s did not give %s (printed \"%s\")\n", kPrograms[p].name, kRunnerNames[runner],
                       kPrograms[p].answer, printed.c_str());
          wrong = true;
          break;
        }
        // The position in the list stands for the pass: the times at position r of the four
        // runners were taken in the same pass, one after another, and PairedRatio relies on that
        // when it divides a[r] by b[r].
        seconds[p][runner].push_back(t);
      }
      if (wrong) break;
    }
  }
  // Reached after a failed run too, which is why the return for it waits until below. rmdir
  // removes only an empty folder, so the files must go first.
  for (int p : chosen) {
    // k >= RUN_LUA is false for vm and tree and true for the two Lua runners, so each of a
    // program's two files is named twice. The second unlink finds nothing, and its result is not
    // looked at.
    for (int k = 0; k < RUNNER_COUNT; ++k) unlink(SourcePath(p, k >= RUN_LUA).c_str());
  }
  rmdir(folder);
  // Placed after the clean-up and before the figures, because a broken-off run can leave lists
  // empty or of unequal length.
  if (wrong) return 2;

  // The column widths here, 8 for the name, 10 for a time and 8 for a ratio, are repeated in the
  // row format below; change both together or the columns shift.
  std::printf("\n%-8s %10s %10s %10s %10s | %8s %8s %8s %8s\n", "program", "vm s", "tree s", "lua s", "luajit s",
              "vm/lua", "vm/jit", "tree/lua", "tree/jit");
  // Counts checks and not programs. A targeted program has three of them: vm against lua5.4, tree
  // against lua5.4, and vm against tree; a full run therefore makes 19 x 3 = 57.
  int missed = 0;
  // Held back until the loop is done, so that the table comes out in one block with the verdicts
  // under it.
  std::vector<std::string> verdicts;
  for (int p : chosen) {
    double m[RUNNER_COUNT];
    // The median of one runner's own times, for the seconds in the table and for the ratio shown
    // as medians in a verdict. No check is decided by it.
    for (int k = 0; k < RUNNER_COUNT; ++k) m[k] = Median(seconds[p][k]);
    // a's time over b's, so a value under 1 means that a was faster. It can differ from the ratio
    // of the medians: with vm at 1, 1, 2 s and lua5.4 at 1, 2, 2 s the rounds give 1, 0.5 and 1,
    // so 1.0, while the medians give 1 / 2 = 0.5.
    const auto paired = [&](Runner a, Runner b) { return PairedRatio(seconds[p][a], seconds[p][b]); };
    std::printf("%-8s %10.4f %10.4f %10.4f %10.4f | %8.2f %8.2f %8.2f %8.2f\n", kPrograms[p].name, m[RUN_VM],
                m[RUN_TREE], m[RUN_LUA], m[RUN_LUAJIT], paired(RUN_VM, RUN_LUA), paired(RUN_VM, RUN_LUAJIT),
                paired(RUN_TREE, RUN_LUA), paired(RUN_TREE, RUN_LUAJIT));
    if (!kPrograms[p].targeted) continue;
    // The largest allowed ratio to Lua 5.4's time: 1.0 asks the bytecode machine to be no slower,
    // 2.0 lets the tree interpreter take twice as long. A row added here gets its own verdict line
    // and counts towards missed without other changes.
    const struct {
      Runner runner;
      double target;
    } checks[] = {{RUN_VM, 1.0}, {RUN_TREE, 2.0}};
    for (const auto &c : checks) {
      const double ratio = paired(c.runner, RUN_LUA);
      // Decided on the unrounded ratio, with the limit itself allowed. The line shows two
      // decimals, so a ratio of 1.004 against 1.0 reads 1.00 and is still a MISS.
      const bool ok = ratio <= c.target;
      if (!ok) ++missed;
      char line[160];
      // Shows both ratios, the paired one that decides and the one of the medians; a wide gap
      // between them hints that the machine's speed changed during the run.
      std::snprintf(line, sizeof line, "%-4s %-8s %-5s / lua5.4 %6.2f (target %.1f; medians %.2f)",
                    ok ? "ok" : "MISS", kPrograms[p].name, kRunnerNames[c.runner], ratio, c.target,
                    m[c.runner] / m[RUN_LUA]);
      verdicts.push_back(line);
    }
    // Not settled by the two checks above: vm may pass at 0.90 of Lua's time and tree at 0.80, and
    // vm would then take about 1.13 times as long as tree.
    const double ratio = paired(RUN_VM, RUN_TREE);
    const bool ok = ratio <= 1.0;
    if (!ok) ++missed;
    char line[160];
    // The runner names are part of the format here, padded by hand to line up with the two lines
    // above.
    std::snprintf(line, sizeof line, "%-4s %-8s vm   / tree   %6.2f (target 1.0; medians %.2f)", ok ? "ok" : "MISS",
                  kPrograms[p].name, ratio, m[RUN_VM] / m[RUN_TREE]);
    verdicts.push_back(line);
  }
  std::printf("\n");
  for (const std::string &line : verdicts) std::printf("%s\n", line.c_str());
  PrintLoad("after");
  // Only a full run can fail on targets; with named programs the MISS lines are printed but the
  // code stays 0. The condition groups as (standard && missed > 0) ? 1 : 0.
  return standard && missed > 0 ? 1 : 0;
}
