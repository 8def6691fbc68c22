-- The peer of bench_priority: n values with distinct priorities added to a
-- binary min-heap and all taken out by the lowest priority. Prints how many
-- came out of order and the sum of the values.
--   lua5.4 priority_heap.lua N
local n = tonumber(arg[1])
local prio, val, size = {}, {}, 0

local function add(v, p)
  size = size + 1
  local i = size
  while i > 1 do
    local parent = i // 2
    if prio[parent] <= p then break end
    prio[i], val[i] = prio[parent], val[parent]
    i = parent
  end
  prio[i], val[i] = p, v
end

local function delete_min()
  local v = val[1]
  local p, w = prio[size], val[size]
  prio[size], val[size] = nil, nil
  size = size - 1
  local i = 1
  while true do
    local c = i * 2
    if c > size then break end
    if c < size and prio[c + 1] < prio[c] then c = c + 1 end
    if p <= prio[c] then break end
    prio[i], val[i] = prio[c], val[c]
    i = c
  end
  if size > 0 then prio[i], val[i] = p, w end
  return v
end

for i = 0, n - 1 do add(i, (i * 7919) % n) end
local bad, sum = 0, 0
for k = 0, n - 1 do
  local v = delete_min()
  if (v * 7919) % n ~= k then bad = bad + 1 end
  sum = sum + v
end
print(bad .. " " .. sum)
