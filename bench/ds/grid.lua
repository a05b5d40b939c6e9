-- The grid as a table of columns, each made when the grid is.
local self = {}
self.g = {}; self.t = 0
for i = 0, 999 do self.g[i] = {} end
self.i = 0; while self.i < 1000 do
  self.j = 0; while self.j < 1000 do self.g[self.i][self.j] = self.i + self.j; self.j = self.j + 1 end
  self.i = self.i + 1
end
self.i = 0; while self.i < 1000 do
  self.j = 0; while self.j < 1000 do self.t = self.t + self.g[self.i][self.j]; self.j = self.j + 1 end
  self.i = self.i + 1
end
print(string.format("%d", self.t))
