local self = {}
self.l = {}; self.t = 0
self.i = 0; while self.i < 1000000 do self.l[#self.l + 1] = self.i % 1000; self.i = self.i + 1 end
self.i = 0; while self.i < 1000000 do self.t = self.t + self.l[self.i + 1]; self.i = self.i + 1 end
print(string.format("%d", self.t))
