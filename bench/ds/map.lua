local self = {}
self.m = {}; self.t = 0
self.i = 0; while self.i < 1000000 do self.m["k" .. self.i] = self.i % 1000; self.i = self.i + 1 end
self.i = 0; while self.i < 1000000 do self.t = self.t + self.m["k" .. self.i]; self.i = self.i + 1 end
print(string.format("%d", self.t))
